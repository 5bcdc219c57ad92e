// SPDX-License-Identifier: MIT
// The rules a program's contexts follow under our level, over an OpenAL of
// the test's own (contexts that hold a listener gain and slot gains, the
// process's current context and a thread's), and the newest gain of a
// burst taken from a real socket.
#include "link/listener_address.h"
#include "link/udp_socket.h"
#include "listener/gain_receiver.h"
#include "openal_front/context_gains.h"
#include "openal_front/gain_intake.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

namespace {

// Stands in for an OpenAL context. Its fields hold what was last written to it, so what would be
// heard, not the gain the program asked for.
struct FakeContext {
    float gain = 1.0f;
    std::map<ALuint, float> slots;
};

FakeContext* process_current = nullptr;
thread_local FakeContext* thread_current = nullptr;

// The thread's context wins over the process's, as in ALC_EXT_thread_local_context; null when
// neither is set.
FakeContext* current()
{
    return thread_current ? thread_current : process_current;
}

ALCboolean set_thread_context(ALCcontext* context)
{
    // Null is stored too, which hands the thread back to the process's context.
    thread_current = reinterpret_cast<FakeContext*>(context);
    return ALC_TRUE;
}

ALCcontext* get_thread_context()
{
    return reinterpret_cast<ALCcontext*>(thread_current);
}

ALCcontext* get_current_context()
{
    return reinterpret_cast<ALCcontext*>(current());
}

void listener_f(ALenum param, ALfloat value)
{
    // With no context current the write is lost, so a gain sent without switching first shows as a
    // wrong value in the test.
    if (param == AL_GAIN && current())
        current()->gain = value;
}

void slot_f(ALuint slot, ALenum param, ALfloat value)
{
    if (param == AL_EFFECTSLOT_GAIN && current())
        current()->slots[slot] = value;
}

class FrontRules : public testing::Test {
protected:
    FrontRules()
    {
        // Plain function pointers can't carry the fixture along, so the current contexts live at
        // namespace scope.
        al.alcSetThreadContext = set_thread_context;
        al.alcGetThreadContext = get_thread_context;
        al.alcGetCurrentContext = get_current_context;
        al.alListenerf = listener_f;
        al.alAuxiliaryEffectSlotf = slot_f;
        al.generation = 1;
    }
    ~FrontRules() override
    {
        // The contexts are locals of each test's body; a pointer left here would dangle into the
        // next test.
        process_current = nullptr;
        thread_current = nullptr;
    }

    static ALCcontext* handle(FakeContext& context) { return reinterpret_cast<ALCcontext*>(&context); }

    // A new context as the program's alcCreateContext makes it, the stored
    // level 40 %.
    tavro::front::NewContext make(FakeContext& context)
    {
        return tavro::front::take_new_context(state, handle(context), al, [] { return 0.4f; });
    }
    bool take(float gain) { return tavro::front::take_gain(state, gain, al); }
    void set_own(FakeContext& context, float value)
    {
        // The callback plays the program's own OpenAL call: it writes to this context directly,
        // current or not.
        tavro::front::set_own_gain(state, handle(context), value, al, [&](ALfloat product) {
            context.gain = product;
        });
    }
    float own(FakeContext& context)
    {
        // Starts as the heard gain, as OpenAL would report it, and is then overwritten with the
        // program's own: 0.25 heard reads as 0.5 under a level of 0.5.
        ALfloat value = context.gain;
        tavro::front::report_own_gain(state, handle(context), &value, al);
        return value;
    }
    // A slot the program made on `context`, at its own gain `value`.
    void make_slot(FakeContext& context, ALuint slot, float value)
    {
        // 1.0 is the gain OpenAL gives a new slot.
        context.slots[slot] = 1.0f;
        tavro::front::take_new_slots(
            state, handle(context), 1, &slot, al, [](ALuint) { return true; },
            [&](ALuint made, ALfloat gain) { context.slots[made] = gain; });
        // The slot's own gain is recorded even under a level of 0, when the callback gets 0
        // instead.
        tavro::front::set_own_slot_gain(state, handle(context), slot, value, al,
                                        [&](ALfloat gain) { context.slots[slot] = gain; });
    }

    tavro::front::OpenALFunctions al;
    // Built anew for each test, so no level or context carries over.
    tavro::front::ContextGains state;
};

// No gain at all (nullopt) and a gain of 0 are different cases: the first starts at the stored
// 0.4, the second silent.
struct EarlyGainRow {
    const char* name;
    std::optional<float> before;  // a gain that came before the first context
    float start;                  // what that context starts at
};

class FirstContext : public FrontRules, public testing::WithParamInterface<EarlyGainRow> {};

TEST_P(FirstContext, StartsAtAGainThatCameBeforeItElseAtTheStoredLevel)
{
    if (GetParam().before)
        take(*GetParam().before);
    FakeContext context;
    EXPECT_EQ(make(context).gain, GetParam().start);
    EXPECT_EQ(context.gain, GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstContext,
                         testing::Values(EarlyGainRow{"NoneCame", std::nullopt, 0.4f},
                                         EarlyGainRow{"FullCame", 1.0f, 1.0f},
                                         EarlyGainRow{"HalfCame", 0.5f, 0.5f},
                                         EarlyGainRow{"NothingCame", 0.0f, 0.0f}),
                         CaseName());

TEST_F(FrontRules, ContextMadeAgainWhereOneWasLeftStartsWithNothingOfTheOld)
{
    FakeContext context;
    make(context);
    set_own(context, 0.5f);
    make_slot(context, 7, 0.6f);
    // Destroyed behind our back; OpenAL makes a new one at its address.
    make(context);
    // Had the old own gain of 0.5 survived, the context would be heard at 0.5 * 0.4 = 0.2.
    EXPECT_EQ(own(context), 1.0f);
    EXPECT_FLOAT_EQ(context.gain, 0.4f);
    // A mark set by hand: if slot 7 were still known, the mute below would turn it to 0.
    context.slots[7] = 0.9f;
    take(0.0f);
    EXPECT_EQ(context.slots[7], 0.9f) << "a slot of the old context is still touched";
}

TEST_F(FrontRules, OwnGainIsKeptPerContextAndHeardTimesOurs)
{
    FakeContext a;
    FakeContext b;
    make(a);
    make(b);
    set_own(b, 0.5f);
    // The test makes neither context current, and listener_f reaches only the current one, so both
    // must be switched to in turn: a gets 1.0 * 0.5, b 0.5 * 0.5.
    take(0.5f);
    EXPECT_FLOAT_EQ(a.gain, 0.5f);
    EXPECT_FLOAT_EQ(b.gain, 0.25f);
    EXPECT_EQ(own(a), 1.0f);
    EXPECT_EQ(own(b), 0.5f);
}

TEST_F(FrontRules, SlotsAreSilentWhileTheLevelIsZeroAndBackAtTheirOwnAfter)
{
    FakeContext context;
    make(context);
    make_slot(context, 1, 0.6f);
    take(0.5f);
    EXPECT_EQ(context.slots[1], 0.6f) << "above 0 a slot plays at its own gain";
    take(0.0f);
    EXPECT_EQ(context.slots[1], 0.0f);
    make_slot(context, 2, 0.8f);
    EXPECT_EQ(context.slots[2], 0.0f) << "a slot made while muted";
    // No valid gain is negative, so a read that leaves the value alone is noticed.
    ALfloat read = -1.0f;
    tavro::front::report_own_slot_gain(state, handle(context), 2, &read, al);
    EXPECT_EQ(read, 0.8f);
    const ALuint deleted = 2;
    tavro::front::forget_slots(state, handle(context), 1, &deleted);
    // Unmuting restores slot 1 to 0.6, not 0.6 * 0.25. Slot 2 was forgotten while silent, so it
    // stays at 0; still known, it would jump to 0.8.
    take(0.25f);
    EXPECT_EQ(context.slots[1], 0.6f);
    EXPECT_EQ(context.slots[2], 0.0f) << "a deleted slot is touched";
}

TEST(NewestGain, OfABurstTheLastIsTaken)
{
    using namespace std::chrono_literals;
    const tavro::UdpSocket receiver = tavro::open_gain_receiver(tavro::HOST, tavro::PORT, 1s);
    ASSERT_NE(receiver, tavro::NO_SOCKET);
    const tavro::UdpSocket sender = tavro::open_udp_socket();
    // Loopback queues each datagram before its send returns.
    for (const char* payload : {"0.1000", "0.2000", "0.3000"})
        ASSERT_TRUE(tavro::send_datagram(sender, payload, tavro::HOST, tavro::PORT));
    tavro::SenderCheck senders(tavro::LISTENER);
    EXPECT_EQ(tavro::front::newest_gain(receiver, senders, {}), 0.3);
    // The first call must have emptied the queue: 0.1 and 0.2 are gone, not left for later.
    EXPECT_EQ(tavro::front::newest_gain(receiver, senders, {}), std::nullopt);
    // The sender stays open until the reads are done, since outside Windows a gain whose socket is
    // already closed is dropped.
    tavro::close_udp_socket(sender);
    tavro::close_udp_socket(receiver);
}

}  // namespace
