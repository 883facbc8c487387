// Typed attribute reading over a scripted window-attribute table: what each type yields, and
// that failures stay failures.
#include <gtest/gtest.h>

#include <map>

#include "access/AX.h"

namespace ostrel {
namespace {

// Attributes per element id; a missing entry is a failed read. Records reads and writes.
class FakeAccess : public WindowAccess {
public:
    // Keyed by element id and attribute name. Tests fill it directly or through setAttribute, so a
    // value written through the interface can be read back from the same table.
    std::map<std::pair<std::uint64_t, std::string>, AttributeValue> values;
    // A missing entry answers "not settable", the same as an explicit false.
    std::map<std::pair<std::uint64_t, std::string>, bool> settable;
    std::map<std::int32_t, std::uint64_t> apps;    // pid -> application element id
    std::map<std::uint64_t, std::int32_t> owners;  // window element id -> pid
    // Attribute names in call order, without the element id. The name is added before the lookup,
    // so failed reads count too.
    std::vector<std::string> reads;
    bool acceptWrites = true;
    // Stays empty until setGlobalTimeout is called, which tells "not called" apart from a timeout
    // of zero.
    std::optional<float> timeout;

    // The element carries a pointer to this fake, which is how AX calls that take just an element
    // find their way back here. Elements must not be used after the fake is gone.
    Element element(std::uint64_t id) { return Element{this, id}; }

    std::optional<AttributeValue> copyAttribute(const Element& e, std::string_view attribute) override {
        reads.emplace_back(attribute);
        auto it = values.find({e.id, std::string(attribute)});
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool setAttribute(const Element& e, std::string_view attribute, const AttributeValue& value) override {
        // A refused write leaves the table as it was, so the earlier value stays readable.
        if (!acceptWrites) return false;
        values[{e.id, std::string(attribute)}] = value;
        return true;
    }
    bool isAttributeSettable(const Element& e, std::string_view attribute) override {
        auto it = settable.find({e.id, std::string(attribute)});
        return it != settable.end() && it->second;
    }
    Element applicationElement(std::int32_t pid) override {
        auto it = apps.find(pid);
        // An unknown pid still yields an element, with an id that no test gives attributes. The
        // failure then shows up at the attribute read, not here.
        return element(it == apps.end() ? 999999 : it->second);
    }
    std::optional<std::int32_t> processID(const Element& e) override {
        auto it = owners.find(e.id);
        if (it == owners.end()) return std::nullopt;
        return it->second;
    }
    void setGlobalTimeout(float seconds) override { timeout = seconds; }
};

class AXTest : public ::testing::Test {
protected:
    // Writes to element id 1, the id behind `window`.
    void put(std::string name, AttributeValue v) { access.values[{1, std::move(name)}] = std::move(v); }
    FakeAccess access;
    // Must stay below `access`: members are initialized in declaration order, and this one calls
    // into it.
    Element window = access.element(1);
};

// Numbers count as true when they are not zero, so -3 and 0.5 both pass. Text is not parsed: even
// "true" and "1" give false, as does a missing attribute.
TEST_F(AXTest, BooleanAcceptsBooleansAndNumbersOnly) {
    struct Case {
        std::optional<AttributeValue> value;
        bool expected;
    } cases[] = {
        {AttributeValue(true), true},
        {AttributeValue(false), false},
        {AttributeValue(std::int64_t{1}), true},
        {AttributeValue(std::int64_t{-3}), true},
        {AttributeValue(std::int64_t{0}), false},
        {AttributeValue(0.5), true},
        {AttributeValue(0.0), false},
        {AttributeValue(std::string("true")), false},
        {AttributeValue(std::string("1")), false},
        {AttributeValue(Point{1, 1}), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Without this the last row, which puts nothing, would read the value of the row before
        // it.
        access.values.clear();
        if (c.value) put("AXMinimized", *c.value);
        // On failure the message shows which alternative the value held, or 99 for the row without
        // a value.
        EXPECT_EQ(AX::boolean(window, "AXMinimized"), c.expected) << (c.value ? c.value->index() : 99);
    }
}

TEST_F(AXTest, TypedReadersNeverForceAnotherType) {
    put("AXRole", std::string("AXWindow"));
    put("AXTitle", std::int64_t{7});
    put("AXSubrole", true);
    // The two geometry types are stored under each other's names on purpose: the readers must go
    // by the type of the stored value, not by the attribute name.
    put("AXPosition", Size{10, 20});
    put("AXSize", Point{10, 20});
    EXPECT_EQ(AX::string(window, "AXRole"), "AXWindow");
    EXPECT_FALSE(AX::string(window, "AXTitle"));
    EXPECT_FALSE(AX::string(window, "AXSubrole"));
    EXPECT_FALSE(AX::string(window, "AXMissing"));
    EXPECT_FALSE(AX::point(window, "AXPosition"));
    EXPECT_FALSE(AX::size(window, "AXSize"));
    EXPECT_EQ(AX::point(window, "AXSize"), (Point{10, 20}));
    EXPECT_EQ(AX::size(window, "AXPosition"), (Size{10, 20}));
    EXPECT_FALSE(AX::copyAttribute(window, "AXMissing"));
}

TEST_F(AXTest, FrameNeedsBothHalvesAndSkipsSizeWhenPositionFails) {
    put("AXSize", Size{800, 600});
    EXPECT_FALSE(AX::frame(window));
    // A single entry shows that position is asked for first and that its failure ends the call; a
    // size read would have added a second name.
    EXPECT_EQ(access.reads, std::vector<std::string>{"AXPosition"});

    access.values.clear();
    put("AXPosition", Point{100, 50});
    EXPECT_FALSE(AX::frame(window));

    put("AXSize", Size{800, 600});
    EXPECT_EQ(AX::frame(window), Rect(100, 50, 800, 600));
}

TEST_F(AXTest, WritesReportAcceptanceAndSettableNeedsTheFlag) {
    EXPECT_TRUE(AX::set(window, "AXPosition", Point{5, 6}));
    EXPECT_TRUE(AX::set(window, "AXSize", Size{7, 8}));
    // Reading the frame back shows that both writes landed under the right names with the types
    // the readers expect.
    EXPECT_EQ(AX::frame(window), Rect(5, 6, 7, 8));
    access.acceptWrites = false;
    EXPECT_FALSE(AX::set(window, "AXSize", Size{1, 1}));

    access.settable[{1, "AXSize"}] = true;
    access.settable[{1, "AXPosition"}] = false;
    EXPECT_TRUE(AX::isSettable(window, "AXSize"));
    EXPECT_FALSE(AX::isSettable(window, "AXPosition"));
    // No entry exists for this name, so this covers the unknown attribute next to the explicit
    // false above.
    EXPECT_FALSE(AX::isSettable(window, "AXTitle"));
}

TEST_F(AXTest, ElementWithoutAccessFailsEverywhere) {
    // Default-constructed, so there is no WindowAccess behind it. Each call has to give its
    // failure value without going through that pointer.
    const Element none;
    EXPECT_FALSE(AX::copyAttribute(none, "AXRole"));
    EXPECT_FALSE(AX::boolean(none, "AXMinimized"));
    EXPECT_FALSE(AX::frame(none));
    EXPECT_FALSE(AX::set(none, "AXSize", Size{1, 1}));
    EXPECT_FALSE(AX::isSettable(none, "AXSize"));
    EXPECT_FALSE(AX::pid(none));
}

TEST_F(AXTest, WindowsInReportedOrderOrEmpty) {
    access.apps[42] = 100;
    access.apps[43] = 101;
    // The ids 3, 1, 2 are deliberately unsorted, so reordering the list would be noticed.
    const std::vector<Element> list = {access.element(3), access.element(1), access.element(2)};
    access.values[{100, "AXWindows"}] = list;
    // An attribute that exists but has the wrong type must end in an empty list, just like a
    // failed read.
    access.values[{101, "AXWindows"}] = std::string("not a list");
    EXPECT_EQ(AX::windows(access, 42), list);
    EXPECT_TRUE(AX::windows(access, 43).empty());
    EXPECT_TRUE(AX::windows(access, 7).empty());  // exited process: every read fails
    access.owners[2] = 42;
    EXPECT_EQ(AX::pid(access.element(2)), 42);
    EXPECT_FALSE(AX::pid(access.element(5)));
}

TEST_F(AXTest, GlobalTimeoutIsPassedOn) {
    AX::setGlobalMessagingTimeout(access, 0.25f);
    // 0.25 is exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(access.timeout, 0.25f);
}

}  // namespace
}  // namespace ostrel
