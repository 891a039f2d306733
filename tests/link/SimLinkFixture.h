/*
 * Fixture shared by the SPI link tests. It holds a SimMemoryRecorder of 256 pages of 2112 bytes,
 * and a SimSpiAdapter that drives it on a SimClock. The link services point at both, and console
 * output is collected in Console. Members are declared in the order Dir, Clock, Recorder, Sim, so
 * the folder is entered and the clock and recorder exist before the adapter that refers to them.
 * Helpers turn an exchange's exception into its error code and read debug.log back as lines
 * without stamps.
 */
#pragma once

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "link/DebugLog.h"
#include "link/RecXchange.h"
#include "link/SpiLink.h"
#include "link/sim/SimClock.h"
#include "link/sim/SimMemoryRecorder.h"
#include "link/sim/SimSpiAdapter.h"
#include "tests/support/TempDir.h"

// The SPI link wired to a simulated recorder over plain memory, on virtual time, in a
// folder of its own (for debug.log).
class SimLinkTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t PageSize = 2112;
    static constexpr std::uint32_t PageCount = 256;

    SimLinkTest() : Recorder(PageSize, PageCount), Sim(Recorder, Clock) {
        TSpiLinkServices services;
        services.Adapter = &Sim;
        services.NowMs = [this] { return Clock.NowMs(); };
        services.SleepMs = [this](std::uint32_t ms) { Clock.SleepMs(ms); };
        services.Console = [this](const std::string& text) { Console += text; };
        SetSpiLinkServices(services);
        // Flash gets a pattern so that reads of different pages differ.
        for (std::size_t i = 0; i < Recorder.Flash().size(); ++i)
            Recorder.Flash()[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    }
    // Log level and nesting are shared, so they are reset for the next test.
    ~SimLinkTest() override {
        ResetSpiLinkServices();
        SetDebugLogLevel(0);
        SetDebugLogNesting(0);
    }

    // The error code of the exchange's exception, 0 when it returned.
    static int ErrorOf(const std::function<void()>& exchange, std::string* message = nullptr) {
        try {
            exchange();
        } catch (const TERecXchange& e) {
            // message stays untouched when the exchange returns normally.
            if (message != nullptr)
                *message = e.MessageUtf8();
            return e.ErrorCode();
        }
        return 0;
    }

    // The debug log's lines without their time stamps.
    std::vector<std::string> LogLines() const {
        std::ifstream in(Dir.File("debug.log"), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> lines;
        std::string text = all.str();
        // Lines end in CR LF. A trailing CR LF ends the loop without an empty entry, and text
        // after the last CR LF is kept as one final line.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end - at);
            // The first 10 characters are the stamp and its space; lines of 10 characters or fewer
            // become empty.
            lines.push_back(line.size() > 10 ? line.substr(10) : "");
            if (end == std::string::npos)
                break;
            at = end + 2;
        }
        return lines;
    }
    // How many log lines read text, whatever their nesting.
    std::size_t CountLog(const std::string& text) const {
        std::size_t n = 0;
        for (const std::string& line : LogLines())
            n += line.substr(std::min(line.find_first_not_of(' '), line.size())) == text;
        return n;
    }

    testsupport::TTempDir Dir{/*enter=*/true};
    SimClock Clock;
    SimMemoryRecorder Recorder;
    SimSpiAdapter Sim;
    std::string Console;
};
