// SPDX-License-Identifier: MIT
#include "settings/settings_source.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>

namespace {

using tavro::SettingsSource;

// Checks what read_settings_bytes reports for a path: the kind of source found, the bytes read and
// a stamp for telling files apart. The fixture owns a temporary folder, and nothing exists at
// path() until a test calls write() or puts a folder or a FIFO there. The tests then read the path
// and compare the result with what they put there.
class SettingsSourceTest : public testing::Test {
protected:
    std::string path() const { return (folder.path() / "settings.ini").string(); }
    void write(const std::string& bytes) const
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
    }
    TempDir folder;
};

TEST_F(SettingsSourceTest, MissingFileIsMissing)
{
    EXPECT_EQ(tavro::read_settings_bytes(path()).source, SettingsSource::missing);
    EXPECT_EQ(tavro::read_settings_bytes((folder.path() / "no" / "such.ini").string()).source,
              SettingsSource::missing);
}

TEST_F(SettingsSourceTest, RegularFileIsReadByteForByte)
{
    using namespace std::string_literals;
    // The s suffix takes the length from the literal, so the zero byte before "end" is kept
    // instead of ending the string.
    const std::string bytes = "[Volume]\r\nvalue = 40\r\n\xEF\xBB\xBF\0end\n"s;
    write(bytes);
    const auto found = tavro::read_settings_bytes(path());
    EXPECT_EQ(found.source, SettingsSource::regular);
    EXPECT_EQ(found.bytes, bytes) << "no line-end translation";
}

TEST_F(SettingsSourceTest, OneMebibyteIsReadAndOneByteMoreIsTooLarge)
{
    write(std::string(tavro::MAX_SETTINGS_BYTES, '#'));
    const auto largest = tavro::read_settings_bytes(path());
    EXPECT_EQ(largest.source, SettingsSource::regular);
    EXPECT_EQ(largest.bytes.size(), tavro::MAX_SETTINGS_BYTES);
    // The limit itself is still accepted; the first size refused is one byte above it.
    write(std::string(tavro::MAX_SETTINGS_BYTES + 1, '#'));
    const auto larger = tavro::read_settings_bytes(path());
    EXPECT_EQ(larger.source, SettingsSource::too_large);
    EXPECT_TRUE(larger.bytes.empty());
}

TEST_F(SettingsSourceTest, FolderIsNotAFile)
{
    std::filesystem::create_directory(path());
    EXPECT_EQ(tavro::read_settings_bytes(path()).source, SettingsSource::not_a_file);
}

#ifndef _WIN32
TEST_F(SettingsSourceTest, FifoIsNotAFileAndIsNeverOpened)
{
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    EXPECT_EQ(tavro::read_settings_bytes(path()).source, SettingsSource::not_a_file);
}
#endif

TEST_F(SettingsSourceTest, StampTellsAnotherFileFromTheSame)
{
    write("first\n");
    const auto once = tavro::read_settings_bytes(path());
    EXPECT_EQ(tavro::read_settings_bytes(path()).stamp, once.stamp);
    // Eight bytes against the six of "first\n": the files differ in size even if a coarse clock
    // gives both writes one time.
    write("another\n");
    EXPECT_NE(tavro::read_settings_bytes(path()).stamp, once.stamp);
}

}  // namespace
