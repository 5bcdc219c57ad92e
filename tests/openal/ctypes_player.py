#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# An unchanged kind of program that reaches OpenAL through dlopen and dlsym:
# Python's ctypes. It plays the tracks openal_player plays (0.2 s of a
# square wave at half of full scale, 50 ms of silence) on one context until
# the file GO exists, printing "ready" after the first.
#   ctypes_player.py GO
import ctypes
import os
import sys
import time

AL_BUFFER = 0x1009
AL_SOURCE_STATE = 0x1010
AL_PLAYING = 0x1012
AL_FORMAT_MONO16 = 0x1101

al = ctypes.CDLL("libopenal.so.1")
al.alcOpenDevice.restype = ctypes.c_void_p
al.alcOpenDevice.argtypes = [ctypes.c_char_p]
al.alcCreateContext.restype = ctypes.c_void_p
al.alcCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
al.alcMakeContextCurrent.argtypes = [ctypes.c_void_p]
al.alcDestroyContext.argtypes = [ctypes.c_void_p]
al.alcCloseDevice.argtypes = [ctypes.c_void_p]
al.alBufferData.argtypes = [ctypes.c_uint, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]

samples = (ctypes.c_short * 8820)(*[16384 if (i // 50) % 2 == 0 else -16384 for i in range(8820)])
device = al.alcOpenDevice(None)
context = al.alcCreateContext(device, None)
if not context or not al.alcMakeContextCurrent(context):
    sys.exit(3)
tracks = 0
while not os.path.exists(sys.argv[1]):
    buffer = ctypes.c_uint(0)
    source = ctypes.c_uint(0)
    al.alGenBuffers(1, ctypes.byref(buffer))
    al.alBufferData(buffer, AL_FORMAT_MONO16, samples, ctypes.sizeof(samples), 44100)
    al.alGenSources(1, ctypes.byref(source))
    al.alSourcei(source, AL_BUFFER, buffer.value)
    al.alSourcePlay(source)
    state = ctypes.c_int(AL_PLAYING)
    while state.value == AL_PLAYING:
        time.sleep(0.002)
        al.alGetSourcei(source, AL_SOURCE_STATE, ctypes.byref(state))
    al.alDeleteSources(1, ctypes.byref(source))
    al.alDeleteBuffers(1, ctypes.byref(buffer))
    tracks += 1
    if tracks == 1:
        print("ready", flush=True)
    time.sleep(0.05)
al.alcMakeContextCurrent(None)
al.alcDestroyContext(context)
al.alcCloseDevice(device)
print("tracks %d" % tracks)
