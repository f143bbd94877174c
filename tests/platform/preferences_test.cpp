/*
 * Checks the preference store through its JSON file: values are written, a second store is opened
 * on the same path, and its answers and log lines are compared. The cases cover value types,
 * refused input, failed saves and damaged files. The last test kills a writing child process again
 * and again to show that a save is atomic. An empty log after opening is the sign that the file
 * was read without complaint.
 */
#include "platform/preferences.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/log.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::TempDir;
using test::put;
using test::slurp;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(PreferenceStore, ValuesOfEveryTypeSurviveReopening) {
    TempDir dir;
    const std::string path = dir.file("prefs.json");
    struct Entry {
        std::string key;
        PreferenceValue value;
    };
    // The keys and texts need JSON escaping or several UTF-8 bytes, and the numbers sit at the
    // limits of their types. 3.0f must come back as a float although it has no fraction. The text
    // with an embedded zero needs its length of 10, since a plain literal would end at "nul".
    const std::vector<Entry> entries = {
        {"cache_bg_music", int32_t{1}},
        {"", std::string("empty key")},
        {"ключ 键 🎵", std::string("üñí€ode")},
        {"quote\"back\\slash\nnewline", std::string("nul\0inside", 10)},
        {"min", std::numeric_limits<int32_t>::min()},
        {"max", std::numeric_limits<int32_t>::max()},
        {"tenth", 0.1f},
        {"whole float", 3.0f},
        {"tiny", std::numeric_limits<float>::denorm_min()},
        {"huge", -std::numeric_limits<float>::max()},
        {"empty text", std::string()},
    };
    {
        // The inner block destroys this store before the file is opened again, so the values
        // checked below come from disk.
        PreferenceStore store(path);
        EXPECT_EQ(store.size(), 0u);
        for (const Entry& e : entries) {
            Status status = std::visit(
                [&](const auto& v) -> Status {
                    using T = std::decay_t<decltype(v)>;
                    // Picks the setter at compile time from the alternative held. The explicit
                    // Status return type gives the three branches one common type.
                    if constexpr (std::is_same_v<T, int32_t>) return store.setInt(e.key, v);
                    else if constexpr (std::is_same_v<T, float>) return store.setFloat(e.key, v);
                    else return store.setString(e.key, v);
                },
                e.value);
            ASSERT_TRUE(status) << status.message();
        }
    }
    LogCapture log;
    PreferenceStore reopened(path);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(reopened.size(), entries.size());
    for (const Entry& e : entries) {
        ASSERT_TRUE(reopened.hasKey(e.key)) << e.key;
        // The fallbacks -7 and "?" do not occur among the entries, so a getter that missed its key
        // or type would show. Floats are compared exactly: 0.1f must return as the same float.
        if (const auto* i = std::get_if<int32_t>(&e.value)) {
            EXPECT_EQ(reopened.getInt(e.key, -7), *i) << e.key;
        } else if (const auto* f = std::get_if<float>(&e.value)) {
            EXPECT_EQ(reopened.getFloat(e.key, -7.0f), *f) << e.key;
        } else {
            EXPECT_EQ(reopened.getString(e.key, "?"), std::get<std::string>(e.value)) << e.key;
        }
    }
}

TEST(PreferenceStore, GettersAnswerOnlyTheirOwnTypeAndDeleteSaves) {
    TempDir dir;
    const std::string path = dir.file("prefs.json");
    PreferenceStore store(path);
    ASSERT_TRUE(store.setInt("i", 3));
    ASSERT_TRUE(store.setFloat("f", 2.5f));
    ASSERT_TRUE(store.setString("s", "7"));
    // Nothing is converted between types: the integer 3 is not given out as 3.0f, and the text "7"
    // is not parsed as a number. A mismatch behaves like a missing key and returns the fallback.
    EXPECT_EQ(store.getFloat("i", -1.0f), -1.0f);
    EXPECT_EQ(store.getString("i", "d"), "d");
    EXPECT_EQ(store.getInt("f", -1), -1);
    EXPECT_EQ(store.getInt("s", -1), -1);
    EXPECT_EQ(store.getInt("absent", 42), 42);

    ASSERT_TRUE(store.setString("i", "now text"));
    EXPECT_EQ(store.getInt("i", -1), -1) << "a set replaces the type too";

    ASSERT_TRUE(store.deleteKey("f"));
    // Deleting a key that does not exist counts as success. After both deletes "i" and "s" remain,
    // hence the size of 2 below.
    ASSERT_TRUE(store.deleteKey("never there"));
    PreferenceStore reopened(path);
    EXPECT_FALSE(reopened.hasKey("f"));
    EXPECT_EQ(reopened.getString("i"), "now text");
    EXPECT_EQ(reopened.size(), 2u);
}

TEST(PreferenceStore, RefusedValuesChangeNothing) {
    TempDir dir;
    const std::string path = dir.file("prefs.json");
    PreferenceStore store(path);
    ASSERT_TRUE(store.setInt("kept", 1));
    // The file is compared byte for byte at the end, so a refused value must not even cause a
    // rewrite with different content.
    const std::string before = slurp(path);

    // C0 AF is an overlong form and ED A0 80 an encoded surrogate, both invalid UTF-8, which is
    // refused in keys as well as in text. NaN and infinity have no JSON number form.
    EXPECT_FALSE(store.setInt("bad \xC0\xAF key", 1));
    EXPECT_FALSE(store.setString("k", "lone surrogate \xED\xA0\x80"));
    EXPECT_FALSE(store.setFloat("k", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(store.setFloat("k", std::numeric_limits<float>::infinity()));
    // The first pair is valid by itself but must not be stored, because the key of the second is
    // broken.
    EXPECT_FALSE(store.setValues({{"good", int32_t{2}}, {"\xFF", int32_t{3}}})) << "all or nothing";
    EXPECT_FALSE(store.hasKey("good"));
    EXPECT_FALSE(store.hasKey("k"));
    EXPECT_EQ(slurp(path), before);
}

TEST(PreferenceStore, FailedSaveReportsTheFileAndKeepsTheValueForThisRun) {
    TempDir dir;
    // The parent folder does not exist, so the save fails. The error must name the path, while the
    // new value still answers from memory.
    const std::string path = dir.file("missing-folder/prefs.json");
    PreferenceStore store(path);
    Status status = store.setInt("n", 5);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.message(), HasSubstr(path));
    EXPECT_EQ(store.getInt("n"), 5);
}

// The name becomes the suffix of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct CorruptFile {
    const char* name;
    std::string content;
};

class CorruptPreferenceFile : public ::testing::TestWithParam<CorruptFile> {};

TEST_P(CorruptPreferenceFile, ReadsAsEmptyWithOneLogLineNamingTheFile) {
    TempDir dir;
    const std::string path = dir.file("prefs.json");
    put(path, GetParam().content);
    LogCapture log;
    PreferenceStore store(path);
    EXPECT_EQ(store.size(), 0u);
    EXPECT_FALSE(store.hasKey("a"));
    // The whole file is dropped, not just the bad entry: in the "bool_value" row "a" is a readable
    // 1, yet the fallback 9 is returned.
    EXPECT_EQ(store.getInt("a", 9), 9);
    // Must be an assertion, because the next line reads the first element.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("preference file unreadable, starting empty: " + path));

    // The first save replaces the bad file with a good one.
    ASSERT_TRUE(store.setInt("b", 1));
    // Cleared so that the check below sees nothing but what the reopening logs.
    log.clear();
    PreferenceStore reopened(path);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(reopened.getInt("b"), 1);
    EXPECT_EQ(reopened.size(), 1u);
}

// The integer rows lie one step outside the 32-bit range on either side, and 1e300 is far above
// the largest float, about 3.4e38. The last row contains a zero byte at its start and therefore
// passes its length of 7.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptPreferenceFile,
    ::testing::Values(CorruptFile{"empty", ""},
                      CorruptFile{"truncated", R"({"a": 1, "b": "tex)"},
                      CorruptFile{"trailing_garbage", R"({"a": 1} x)"},
                      CorruptFile{"top_level_array", R"([1, 2])"},
                      CorruptFile{"top_level_number", "12"},
                      CorruptFile{"bool_value", R"({"a": 1, "b": true})"},
                      CorruptFile{"null_value", R"({"a": null})"},
                      CorruptFile{"nested_object", R"({"a": {"b": 1}})"},
                      CorruptFile{"array_value", R"({"a": [1]})"},
                      CorruptFile{"int_beyond_32_bits", R"({"a": 2147483648})"},
                      CorruptFile{"int_below_32_bits", R"({"a": -2147483649})"},
                      CorruptFile{"float_beyond_float", R"({"a": 1e300})"},
                      CorruptFile{"invalid_utf8_in_string", "{\"a\": \"\xC3\x28\"}"},
                      CorruptFile{"binary_garbage", std::string("\x00\xFF\x7B\x22\x01\x02\xFE", 7)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Writes "n" and a text derived from it together, over and over, until killed.
std::string textFor(int32_t n) {
    // The result depends on n alone, so a reader can rebuild it and compare. It ends with the
    // first piece that reaches 64,000 bytes: for 12 the piece "12," has 3 bytes and the text is
    // 64,002 long.
    std::string text;
    while (text.size() < 64'000) text += std::to_string(n) + ",";
    return text;
}

// Runs in the forked child and leaves through _exit, so the parent's exit handlers and copied
// stream buffers are not run or flushed twice. Code 2 means a failed save and 3 a failed progress
// write.
[[noreturn]] void writeUntilKilled(const std::string& path, int progressFd) {
    PreferenceStore store(path);
    // Continues from the number already on disk, so n keeps rising across rounds and a lost save
    // becomes visible.
    int32_t n = store.getInt("n", 0);
    for (int step = 0; step < 1'000'000; ++step) {
        ++n;
        if (!store.setValues({{"n", n}, {"text", textFor(n)}})) _exit(2);
        // The byte is sent after setValues has returned, so one byte read by the parent stands for
        // one completed save.
        const char saved = 1;
        if (::write(progressFd, &saved, 1) != 1) _exit(3);
    }
    _exit(0);
}

bool temporaryPresent(const std::filesystem::path& folder) {
    std::error_code error;
    // The child creates and removes files while this runs, so the error_code overloads are used: a
    // listing error ends the loop and answers false instead of throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().find(".tmp") != std::string::npos) return true;
    }
    return false;
}

TEST(PreferenceStore, KilledWriterNeverLeavesATornOrInconsistentFile) {
    TempDir dir;
    const std::string path = dir.file("prefs.json");
    // The fixed seed repeats the sequence of random draws, but the exact moment of a kill still
    // depends on scheduling.
    std::mt19937 random(12345);
    int32_t lastN = 0;
    for (int round = 0; round < 30; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            writeUntilKilled(path, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Let the child finish a few saves, then kill it wherever it is in the next one.
        const int savesToWaitFor = std::uniform_int_distribution<int>(1, 6)(random);
        for (int i = 0; i < savesToWaitFor; ++i) {
            char saved = 0;
            // The parent has closed its own write end, so a child that dies early makes this read
            // return 0 instead of blocking forever.
            ASSERT_EQ(::read(pipeFds[0], &saved, 1), 1) << "the writer stopped early";
        }
        // Then pick a random point of the saves that follow: a random number of folder
        // listings (real work, a few microseconds each), stopping early at random while a
        // temporary file is present, so that many kills land in the middle of a write.
        const int listings = std::uniform_int_distribution<int>(0, 400)(random);
        for (int i = 0; i < listings; ++i) {
            // With a temporary file in sight, one listing in four on average stops the delay and
            // goes straight to the kill.
            if (temporaryPresent(dir.path()) && std::uniform_int_distribution<int>(0, 3)(random) == 0) break;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // The file may be opened only after this wait; once the child is reaped nothing can still
        // be writing to it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeFds[0]);
        // A normal exit with any code means that the writer ended by itself, so the round would
        // prove nothing about kills.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer failed with " << status;

        LogCapture log;
        PreferenceStore store(path);
        EXPECT_THAT(log.lines(), IsEmpty()) << "round " << round;
        const int32_t n = store.getInt("n", -1);
        // The child starts from lastN and adds one per save. With lastN 10 and three bytes read
        // the file must hold at least 13; more is fine, since further saves may finish before the
        // kill.
        EXPECT_GE(n, lastN + savesToWaitFor) << "round " << round << ": a completed save was lost";
        // Rebuilds the text from the n that was read. Both were passed in one setValues call, so a
        // mismatch would mean a half-applied save.
        EXPECT_EQ(store.getString("text"), textFor(n)) << "round " << round << ": pair saved apart";
        lastN = n;
    }
    // The next save clears whatever temporaries the kills left.
    PreferenceStore store(path);
    ASSERT_TRUE(store.setInt("n", lastN + 1));
    EXPECT_FALSE(temporaryPresent(dir.path()));
}

}  // namespace
}  // namespace velmo
