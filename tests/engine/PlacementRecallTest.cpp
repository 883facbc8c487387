// Placement recall: rectangle text, placement keys, restoring frames and sizes, the probe line.
#include <gtest/gtest.h>

#include "access/WindowProbe.h"
#include "engine/EngineFixture.h"

namespace ostrel {
namespace {

using Access = EngineTestAccess;

class RecallTest : public EngineFixture {
protected:
    // Lays the displays side by side from left to right, 1440 apart: the first starts at x 0, the
    // second at 1440. An entry without a value gives a display that has no uuid.
    void useDisplays(std::vector<std::optional<std::string>> uuids) {
        std::vector<SimDisplay> displays;
        double x = 0;
        for (const auto& uuid : uuids) {
            SimDisplay d = SimDisplay::withInsets(Rect(x, 0, 1440, 900), 25);
            d.uuid = uuid;
            displays.push_back(d);
            x += 1440;
        }
        desk.setDisplays(displays);
        // The engine reads displays through this cache, so it has to be refreshed after the
        // desktop changes and before a key is asked for.
        screens.refresh();
    }
    std::optional<std::string> key(const std::string& bid, std::int64_t count, const std::string& title) {
        return Access::placementKey(engine(), bid, count, title);
    }
};

TEST_F(RecallTest, RectStrWritesStandardisedEdgesWithOneDecimal) {
    EXPECT_EQ(MaximizeEngine::rectStr(Rect(0, 25, 1440, 875)), "(0.0,25.0 1440.0×875.0)");
    // Negative sizes are turned round first: x is 100 - 40 = 60 and y is 50 - 20.25 = 29.75. Both
    // 29.75 and 20.25 lie exactly halfway between two decimals and round to the even digit, giving
    // 29.8 and 20.2.
    EXPECT_EQ(MaximizeEngine::rectStr(Rect(100, 50, -40, -20.25)), "(60.0,29.8 40.0×20.2)");
    EXPECT_EQ(MaximizeEngine::rectStr(Rect(-1440.04, 0.06, 1, 2)), "(-1440.0,0.1 1.0×2.0)");
}

TEST_F(RecallTest, LogTextKeepsOneMessageOnOneLine) {
    // Newline, carriage return and tab get their short escapes; other control bytes become \x and
    // two uppercase hex digits. Non-ASCII text passes through, and a backslash already in the
    // title is not doubled. The row with a NUL gives its length of 8, since a plain literal would
    // end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Notes — edited", "Notes — edited"},
        {"two\nlines", "two\\nlines"},
        {"crlf\r\nend", "crlf\\r\\nend"},
        {"tab\tbell\a", "tab\\tbell\\x07"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
        {"bars|cfg|x \\ kept", "bars|cfg|x \\ kept"},
    };
    for (const auto& [title, logged] : cases) EXPECT_EQ(MaximizeEngine::logText(title), logged) << title;
}

TEST_F(RecallTest, PlacementKeys) {
    // Given as U2, U1 while the expected keys start with U1+U2: the display part is sorted, so the
    // order of attachment does not change a key.
    useDisplays({std::string("U2"), std::string("U1")});
    struct Case {
        const char* name;
        std::string bid;
        std::int64_t count;
        std::string title;
        std::optional<std::string> expected;
    };
    // With a count of 1 the title is ignored and the key ends in a bar. Otherwise the title is
    // trimmed, lowercased and cut at the first em dash marker, so "  Quarterly Report.txt — Edited
    // " becomes "quarterly report.txt". A title that is nothing but the marker leaves an empty
    // part, the same key as for a single window.
    const Case cases[] = {
        {"one window: no title part", "B", 1, "Anything", "U1+U2|B|"},
        {"normalised title", "B", 2, "  Quarterly Report.txt — Edited  ", "U1+U2|B|quarterly report.txt"},
        {"line breaks and tabs trimmed", "B", 3, "\n\tNotes\r\n", "U1+U2|B|notes"},
        {"plain hyphen is not the marker", "B", 2, "Report - Edited", "U1+U2|B|report - edited"},
        {"nothing but the marker", "B", 2, " — Edited", "U1+U2|B|"},
        {"cut at the first marker", "B", 2, "A — edited — B — edited", "U1+U2|B|a"},
        {"inner bar stays", "B", 2, "a|b", "U1+U2|B|a|b"},
        {"non-ASCII lowercased", "B", 2, "ÄRGER ΣΧΈΔΙΟ ДОКУМЕНТ", "U1+U2|B|ärger σχέδιο документ"},
        {"non-breaking spaces trimmed", "B", 2, "\u00A0Doc\u3000", "U1+U2|B|doc"},
        {"bid kept as is", "Com.Example.App", 1, "", "U1+U2|Com.Example.App|"},
        {"empty bid: no key", "", 2, "Notes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key(c.bid, c.count, c.title), c.expected);
    }
}

TEST_F(RecallTest, NoKeyWithoutAnyDisplayIdentity) {
    SimDisplay anonymous = SimDisplay::withInsets(Rect(0, 0, 1440, 900), 25);
    anonymous.noNumber = true;  // neither a uuid nor a display number to stand in for one
    desk.setDisplays({anonymous});
    screens.refresh();
    // The same arguments give a key when a display can be identified, so the missing value here
    // comes from the displays.
    EXPECT_EQ(key("B", 1, ""), std::nullopt);
    desk.setDisplays({});
    screens.refresh();
    EXPECT_EQ(key("B", 1, ""), std::nullopt);
}

TEST_F(RecallTest, InvalidUTF8InTitlesIsKeptByteForByte) {
    // C3 opens a two-byte UTF-8 sequence that FF cannot continue. Both bytes must survive
    // unchanged while the ASCII letters around them are still lowercased, C to c and X to x.
    const std::string title = std::string("Caf\xC3") + "\xFF" + "X";
    EXPECT_EQ(key("B", 2, title), std::string("DISPLAY-A|B|caf\xC3\xFFx"));
}

TEST_F(RecallTest, RecordsAreRestoredByKind) {
    useDisplays({std::string("U1"), std::string("U2")});
    // The second display, U2, starts at x 1440, so the fractions 0.25 and 0.5 of its 1440 width
    // put the left edge at 1440 + 360 = 1800 and make the width 720. A result measured against the
    // first display would not match.
    const Rect vf2 = desk.visibleFrameAX(1);
    const RelFrame rel{0.25, 0.1, 0.5, 0.5};
    const Rect expected = PlacementStore::absolute(rel, vf2);
    struct Case {
        const char* name;
        std::string displayUUID;
        std::optional<bool> topCenter;
        std::optional<bool> maximized;
        bool asPlacement;
        bool asSize;
    };
    // The centred flag decides before the maximized one: a record with both still yields its size.
    // An absent flag counts as false. U3 is missing from the desktop although the key matches, so
    // a record is also checked against the display it names.
    const Case cases[] = {
        {"custom placement, flags absent", "U2", std::nullopt, std::nullopt, true, false},
        {"custom placement, flags false", "U2", false, false, true, false},
        {"centred size", "U2", true, std::nullopt, false, true},
        {"maximized: never put back", "U2", std::nullopt, true, false, false},
        {"centred and maximized", "U2", true, true, false, true},
        {"display not attached", "U3", std::nullopt, std::nullopt, false, false},
        {"centred size, display not attached", "U3", true, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same key in each row, so the record of the row before is replaced. The title passed
        // below plays no part, as the count is 1.
        store.put("U1+U2|com.example.app|",
                  PlacementRecord(c.displayUUID, rel, 10, c.topCenter, c.maximized));
        // Both questions are put to the same record, and no row expects an answer to both: it is a
        // placement, a centred size or neither.
        auto placement = Access::restoredPlacement(engine(), "com.example.app", 1, "whatever");
        auto size = Access::restoredTopCenterSize(engine(), "com.example.app", 1, "whatever");
        EXPECT_EQ(placement.has_value(), c.asPlacement);
        if (placement) {
            EXPECT_EQ(*placement, expected);
        }
        EXPECT_EQ(size.has_value(), c.asSize);
        if (size) {
            EXPECT_EQ(*size, expected.size);
        }
    }
    EXPECT_EQ(Access::restoredPlacement(engine(), "com.example.other", 1, ""), std::nullopt);
    EXPECT_EQ(Access::restoredPlacement(engine(), "", 1, ""), std::nullopt);
}

// A record stored under the identifier an earlier release gave the application is found when
// nothing is stored under its identifier now, and moves there: found under the new key from
// then on, gone from the old one. A record under the new key wins.
TEST_F(RecallTest, RecordsUnderAnEarlierIdentifierAreFoundAndMoved) {
    const Rect vf = desk.visibleFrameAX(0);
    // The two frames differ, so the result shows which of the two records was used.
    const RelFrame earlierRel{0.25, 0.1, 0.5, 0.5};
    const RelFrame newRel{0.1, 0.1, 0.4, 0.4};
    struct Case {
        const char* name;
        std::optional<bool> topCenter;
        bool storedUnderNewToo;
        std::optional<std::string> earlierBid;
    };
    // In the last row the earlier identifier equals the current one in lower case, so the record
    // under the capitalised key is not reached: identifiers are matched by exact case.
    const Case cases[] = {
        {"custom placement", std::nullopt, false, "Galculator"},
        {"centred size", true, false, "Galculator"},
        {"the new key wins", std::nullopt, true, "Galculator"},
        {"no earlier identifier", std::nullopt, false, std::nullopt},
        {"earlier identifier equal to the new one", std::nullopt, false, "galculator"},
    };
    // The title part is "report" because the lookups pass "Report" with a count of 2.
    const std::string earlierKey = "DISPLAY-A|Galculator|report";
    const std::string newKey = "DISPLAY-A|galculator|report";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A move leaves a record under the new key and a line in the log. Without clearing both,
        // the next row would find the new key taken and the log check would see old lines.
        store.removeAll();
        log.clear();
        store.put(earlierKey, PlacementRecord("DISPLAY-A", earlierRel, 10, c.topCenter, std::nullopt));
        if (c.storedUnderNewToo) store.put(newKey, PlacementRecord("DISPLAY-A", newRel, 20));
        // A move needs the exact earlier identifier and nothing under the new key.
        const bool moves = c.earlierBid == std::optional<std::string>("Galculator") && !c.storedUnderNewToo;

        // Both lookups run before the store is checked, so whichever of them moves the record, the
        // other must cope with the state it leaves.
        const auto placement = Access::restoredPlacement(engine(), "galculator", 2, "Report", c.earlierBid);
        const auto size = Access::restoredTopCenterSize(engine(), "galculator", 2, "Report", c.earlierBid);
        const Rect earlier = PlacementStore::absolute(earlierRel, vf);
        if (c.storedUnderNewToo) {
            EXPECT_EQ(placement, PlacementStore::absolute(newRel, vf));
        } else if (!moves) {
            // Without a usable earlier identifier nothing is found, and the checks below confirm
            // that the old record stays where it was.
            EXPECT_EQ(placement, std::nullopt);
            EXPECT_EQ(size, std::nullopt);
        } else if (c.topCenter) {
            EXPECT_EQ(placement, std::nullopt);
            EXPECT_EQ(size, earlier.size);
        } else {
            EXPECT_EQ(placement, earlier);
        }
        EXPECT_EQ(store.get(earlierKey).has_value(), !moves);
        EXPECT_EQ(store.get(newKey).has_value(), moves || c.storedUnderNewToo);
        if (moves) {
            EXPECT_EQ(store.get(newKey)->rel, earlierRel);
            // Exactly one line, although two lookups ran: the move happens and is logged once.
            EXPECT_EQ(log.lines(),
                      (std::vector<std::string>{"placement of Galculator now stored as galculator"}));
            // Found under the new identifier alone from now on.
            EXPECT_EQ(c.topCenter
                          ? Access::restoredTopCenterSize(engine(), "galculator", 2, "Report").has_value()
                          : Access::restoredPlacement(engine(), "galculator", 2, "Report").has_value(),
                      true);
        }
    }
}

TEST_F(RecallTest, ProbeLineNamesReasonTitleAndVerdict) {
    auto pid = addApp("com.example.app");
    auto w = desk.addWindow(pid, SimWindow{}.at(Rect(0, 25, 1200, 800)).titled("Notes"));
    const Rect read(0, 25, 1200, 800);
    Access::probeCannotFill(engine(), desk.element(w), read, "resist");
    // Computed from the same window list, rectangle and process as the engine's line, so this test
    // fixes how the line is put together and not the wording of the verdict.
    const std::string verdict = WindowProbe::spaceVerdict(desk.windowList(), read, pid);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"PROBE cannot-fill[resist] \"Notes\" " + verdict}));

    log.clear();
    // With the title unreadable, the line shows a question mark in its place and is still written.
    desk.failAttribute(w, "AXTitle");
    Access::probeCannotFill(engine(), desk.element(w), read, "oscillation");
    // Stops the test here if the line is missing, because the next check indexes into the list.
    ASSERT_EQ(log.lines().size(), 1u);
    // Searching backwards from position 0 can match just at the start, so this is a prefix check
    // that leaves the verdict open.
    EXPECT_EQ(log.lines()[0].rfind("PROBE cannot-fill[oscillation] \"?\" ", 0), 0u) << log.lines()[0];
}

}  // namespace
}  // namespace ostrel
