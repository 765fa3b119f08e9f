// The trace: one valid JSON object a line, whole even when two threads write at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/trace.h"

namespace {

// A strict reader for the flat objects the trace writes: members in order, values kept as
// their JSON text (strings decoded). False for anything RFC 8259 would refuse.
using Members = std::vector<std::pair<std::string, std::string>>;

// Decodes the string that starts at s[i] and leaves i just past its closing quote. On failure i
// and out are left part way. An i equal to the length is allowed, since s[i] is then the
// terminating null and fails the quote test.
bool ReadString(const std::string& s, size_t& i, std::string& out) {
    if (s[i] != '"') {
        return false;
    }
    out.clear();
    for (++i; i < s.size(); ++i) {
        // The cast matters for bytes from 0x80 up: as a signed char they would be negative and be
        // refused below as control characters.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20) {
            return false;
        }
        if (c == '\\') {
            if (++i >= s.size()) {
                return false;
            }
            const char e = s[i];
            if (e == 'u') {
                // All four hex digits must lie inside the line, the last of them at i + 4.
                if (i + 4 >= s.size()) {
                    return false;
                }
                const unsigned long v = std::stoul(s.substr(i + 1, 4), nullptr, 16);
                out += static_cast<char>(v);  // the trace only escapes single bytes
                // This stops on the last digit; the loop's own step moves past it.
                i += 4;
            } else if (e == 'n') {
                out += '\n';
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else if (e == 't') {
                out += '\t';
            } else if (e == 'r') {
                out += '\r';
            } else {
                return false;
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    // The line ended before a closing quote.
    return false;
}

// Walks the object member by member with one shared index: name, colon, value, then a comma to go
// on or a brace to finish. An empty object is refused, because a name must follow the opening
// brace.
bool ParseLine(const std::string& s, Members& members) {
    members.clear();
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && s[i] == ' ') {
            ++i;
        }
    };
    if (s.empty() || s[i++] != '{') {
        return false;
    }
    for (;;) {
        skip();
        std::string name, value;
        if (!ReadString(s, i, name)) {
            return false;
        }
        skip();
        if (i >= s.size() || s[i++] != ':') {
            return false;
        }
        skip();
        if (i < s.size() && s[i] == '"') {
            if (!ReadString(s, i, value)) {
                return false;
            }
            // The leading quote is kept as a mark of type, so the string "123" and the number 123
            // compare as different. No closing quote is added.
            value = "\"" + value;
        } else {
            const size_t start = i;
            while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ') {
                ++i;
            }
            value = s.substr(start, i - start);
            // Only whole numbers pass; a decimal point, an exponent or null makes the line fail.
            const bool number =
                !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
            if (!number && value != "true" && value != "false") {
                return false;
            }
        }
        members.emplace_back(name, value);
        skip();
        if (i >= s.size()) {
            return false;
        }
        if (s[i] == '}') {
            // The brace must be the last character, so two objects run together on one line are
            // refused.
            return i + 1 == s.size();
        }
        if (s[i++] != ',') {
            return false;
        }
    }
}

// -1 stands for music that has not started, and the trace then leaves out the tick member
// altogether.
int64_t MusicTicks = -1;
int64_t TestMusicClock() {
    return MusicTicks;
}

class TraceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine is reset before the clock is chosen, since the first event is expected at 0
        // ms.
        MachineTeardown();
        MachineUseVirtualClock(70);
        MachineSetMusicClock(TestMusicClock);
        MusicTicks = -1;
        path_ = (std::filesystem::temp_directory_path() /
                 ("druml_trace_" + std::to_string(getpid()) + ".jsonl"))
                    .string();
        ASSERT_TRUE(TraceOpen(path_.c_str()));
    }
    void TearDown() override {
        TraceClose();
        MachineSetMusicClock(nullptr);
        std::filesystem::remove(path_);
    }
    // Reads the file while the trace is still open, so an event must have reached the file by the
    // time TraceEvent returns.
    std::vector<std::string> Lines() {
        std::ifstream in(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string path_;
};

TEST_F(TraceFile, LinesCarryTickMsEventAndFieldsInOrder) {
    // One string with a quote, a backslash, a newline, a control byte and a byte above 0x7F: each
    // must come back unchanged after escaping and decoding.
    TraceEvent("fatal", {TraceString("message", "Unable to load file : a\"b\\c\n\x01\xfe")});
    // 70 yields at 70 Hz make the 1000 ms expected in the later lines.
    for (int i = 0; i < 70; ++i) {
        MachineYield();
    }
    MusicTicks = 123;
    TraceEvent("picture", {TraceString("file", "textures\\log.gif"), TraceString("to", "screen")});
    TraceEvent("key", {TraceInt("scancode", 78), TraceBool("down", false)});
    TraceEvent("wait-end", {TraceInt("ticks", -5)});

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    std::vector<Members> parsed(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(ParseLine(lines[i], parsed[i])) << lines[i];
    }
    // Before the music: no tick at all.
    EXPECT_EQ(parsed[0], (Members{{"ms", "0"},
                                  {"event", "\"fatal"},
                                  {"message", "\"Unable to load file : a\"b\\c\n\x01\xfe"}}));
    EXPECT_EQ(parsed[1], (Members{{"tick", "123"},
                                  {"ms", "1000"},
                                  {"event", "\"picture"},
                                  {"file", "\"textures\\log.gif"},
                                  {"to", "\"screen"}}));
    EXPECT_EQ(parsed[2], (Members{{"tick", "123"},
                                  {"ms", "1000"},
                                  {"event", "\"key"},
                                  {"scancode", "78"},
                                  {"down", "false"}}));
    EXPECT_EQ(parsed[3][3], (std::pair<std::string, std::string>{"ticks", "-5"}));
}

TEST_F(TraceFile, EventsFromTwoThreadsStayWholeLines) {
    auto writer = [](const char* name) {
        for (int i = 0; i < 500; ++i) {
            TraceEvent(name, {TraceString("file", "scenes\\bird.3ds"), TraceInt("frames", i)});
        }
    };
    // Both threads write 500 events. A lost line shows in the count of 1000, and two mixed lines
    // fail to parse.
    std::thread other(writer, "scene-end");
    writer("scene-start");
    other.join();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1000u);
    Members members;
    for (const std::string& line : lines) {
        ASSERT_TRUE(ParseLine(line, members)) << line;
    }
}

TEST_F(TraceFile, NothingIsWrittenWithoutATrace) {
    // TearDown closes again after this, so closing a trace that is already closed must do no harm.
    TraceClose();
    TraceEvent("shutdown");
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
