/*
 * Checks the XML reader at two levels: the events it sends to an observer, and the records a
 * properties list builds from them. eventsOf turns a text into a list of strings, while readBack
 * reads it into a list and returns plain records. leafXml writes a list out first, so the round
 * trip tests tie the writer's escaping and indentation to what the reader gives back. The reader
 * is lenient throughout: odd input yields fewer or different events, not an exception.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PropertiesRecords.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/misc/impl/XmlReader.hpp"

namespace {

using tyko::core::system::LocalCounted;
using tyko::core::tools::dp::EventInfo;
using tyko::core::tools::dp::IObserver;
using tyko::core::tools::dp::ISubject;
using tyko::core::tools::misc::IProperties;
using tyko::core::tools::misc::impl::Properties;
using tyko::core::tools::misc::impl::XmlReader;
using tyko::core::tools::misc::impl::XmlTagAttributeEvent;
using tyko::core::tools::misc::impl::XmlTagCloseEvent;
using tyko::core::tools::misc::impl::XmlTagOpenEvent;
using tyko::core::tools::misc::impl::XmlTagTextEvent;

using tyko::test::Record;
using tyko::test::Records;
using tyko::test::recordsOf;

using Events = std::vector<std::string>;

class EventLog : public IObserver {
public:
    // Each event type is told apart by its dynamic type, and the log flattens it to one string, so
    // a whole sequence compares with a single equality.
    void update(EventInfo* event, ISubject*) override {
        if (auto* e = dynamic_cast<XmlTagOpenEvent*>(event)) {
            events.push_back("open " + e->name);
        } else if (auto* e = dynamic_cast<XmlTagCloseEvent*>(event)) {
            events.push_back("close " + e->name);
        } else if (auto* e = dynamic_cast<XmlTagTextEvent*>(event)) {
            events.push_back("text [" + e->text + "]");
        } else if (auto* e = dynamic_cast<XmlTagAttributeEvent*>(event)) {
            events.push_back("attr " + e->name + "=" + e->value);
        }
    }
    Events events;
};

Events eventsOf(const std::string& xml) {
    std::istringstream in(xml);
    XmlReader reader(in);
    EventLog log;
    reader.addObserver(&log);
    reader.read();
    return log.events;
}

// Text is sent when the next '<' arrives, so "tail" and a text with no tags give no event, while
// "<a>1<" still delivers the 1. A tag cut off before its '>' is not reported. Line feeds become
// spaces, so a break and three of indentation read as four spaces. Attributes are separated by one
// blank; a second blank becomes part of the next name. "<a/>" gives only a close and "<a />" only
// an open.
TEST(XmlReaderTest, EventsInDocumentOrder) {
    const struct {
        std::string xml;
        Events expected;
    } cases[] = {
        {"", {}},
        {"no tags at all", {}},
        {"<a>1</a>", {"open a", "text [1]", "close a"}},
        {"lead<a></a>tail", {"text [lead]", "open a", "close a"}},
        {"<a>x\ny</a>", {"open a", "text [x y]", "close a"}},
        {"<a>\n   <b>2</b>\n</a>",
         {"open a", "text [    ]", "open b", "text [2]", "close b", "text [ ]", "close a"}},
        {"<t a=\"1\" b=\"2\">", {"open t", "attr a=1", "attr b=2"}},
        {"<t a=\"1\"  b=\"2\">", {"open t", "attr a=1", "attr  b=2"}},
        {"<a/>", {"close a"}},
        {"<a />", {"open a"}},
        {"<a\tb>", {"open a\tb"}},
        {"<?xml version=\"1.0\"?>", {"open ?xml", "attr version=1.0?"}},
        {"<a>1<", {"open a", "text [1]"}},
        {"<a>1</a", {"open a", "text [1]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eventsOf(c.xml), c.expected) << "input: " << c.xml;
    }
}

// Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and stops there. Only amp, lt,
// gt and quot are decoded; &apos;, numeric references and a bare ampersand pass through unchanged.
// Of the control characters only the line feed turns into a space, while carriage returns and tabs
// stay.
TEST(XmlReaderTest, NormalizationDecodesEachEntityOnce) {
    const struct {
        std::string raw;
        std::string expected;
    } cases[] = {
        {"plain text", "plain text"},
        {"&amp;", "&"},
        {"&lt;&gt;&quot;", "<>\""},
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&apos;&#60;", "&apos;&#60;"},
        {"& &lt &", "& &lt &"},
        {"a\nb\r\tc", "a b\r\tc"},
        {"x&lt;y&amp;z", "x<y&z"},
    };
    for (const auto& c : cases) {
        std::string text = c.raw;
        XmlReader::normalizeText(text);
        EXPECT_EQ(text, c.expected) << "raw: " << c.raw;
    }
}

Records readBack(const std::string& xml, IProperties* into = nullptr) {
    // The holder takes over a list passed in without one, so `into` is deleted on return unless
    // the caller has its own use. The records are copied out before that.
    LocalCounted<IProperties> props(into != nullptr ? into : new Properties());
    std::istringstream in(xml);
    props->readXML(in);
    return recordsOf(*props);
}

// "tool" gets four spaces, a line feed and three of indentation; "stats" gets seven, because its
// children are indented by six. Whitespace after "</k>" is dropped, since that record already has
// a value.
TEST(ReadXmlTest, ReadsBackTheWrittenForm) {
    // A parent's value is the whitespace that follows its opening tag.
    EXPECT_EQ(readBack(tyko::test::kToolXml), (Records{{0, "tool", "    "},
                                      {1, "k", "27"},
                                      {1, "stats", "       "},
                                      {2, "count", "1234"},
                                      {2, "time", "1.250"},
                                      {1, "name", "test"},
                                      {0, "extra", "x"}}));
}

// Text goes to the latest record and only while that record's value is empty. That is why the line
// feed after "<a></a>" becomes its value, and why text before the first tag is lost. A stray
// closing tag leaves the depth at zero. The declaration opens an element that is never closed, so
// what follows it sits at depth 1.
TEST(ReadXmlTest, LenientCases) {
    const struct {
        std::string xml;
        Records expected;
    } cases[] = {
        {"", {}},
        {"just text", {}},
        {"<a></a>\n<b>2</b>", {{0, "a", " "}, {0, "b", "2"}}},
        {"<a></a><b>2</b>", {{0, "a", ""}, {0, "b", "2"}}},
        {"before<a>1</a>after", {{0, "a", "1"}}},
        {"</stray><a>1</a>", {{0, "a", "1"}}},
        {"<?xml version=\"1.0\"?><a>1</a>", {{0, "?xml", ""}, {1, "a", "1"}}},
        {"<a>&amp;&apos;</a>", {{0, "a", "&&apos;"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readBack(c.xml), c.expected) << "input: " << c.xml;
    }
}

TEST(ReadXmlTest, RereadingReplacesTheContent) {
    auto* props = new Properties("old");
    props->add(1, "stale", std::string("1"));
    // Both earlier records are gone: readXML replaces the content, where readFile appends. `props`
    // has no other holder and must not be touched after this call.
    EXPECT_EQ(readBack("<a>1</a>", props), (Records{{0, "a", "1"}}));
}

// The XML of `value` as a leaf under `depth` empty parents p0, p1, ...,
// followed by a sibling (0, next, end).
std::string leafXml(std::size_t depth, const std::string& value) {
    LocalCounted<Properties> props(new Properties());
    for (std::size_t d = 0; d < depth; ++d) {
        props->add(d, "p" + std::to_string(d), std::string());
    }
    props->add(depth, "leaf", value);
    // Returning to depth 0 makes the writer close the leaf and all its parents, so a depth
    // miscounted on reading shows in this record.
    props->add(0, "next", std::string("end"));
    return props->getXML();
}

TEST(ReadXmlTest, RoundTripOfAwkwardValuesAtSeveralDepths) {
    // 5000 characters with the markup in the middle; escaping turns those 3 into 13, so 5010 are
    // written.
    const std::string big = std::string(2500, 'a') + "<&>" + std::string(2497, 'z');
    const struct {
        std::string value;
        std::string expected;  // empty means: the value itself
    } cases[] = {
        {"plain", ""},
        {"  spaced  out  ", ""},
        {"<", ""},
        {"&", ""},
        {">", ""},
        {"&amp;lt;", ""},
        {"&lt;b&gt; & </a>", ""},
        {"\"quoted\" &quot;", ""},
        {"&apos;", ""},
        {big, ""},
        {"line\nfeed\n", "line feed "},  // line feeds read back as spaces
        {"tab\tcr\r", ""},
    };
    for (std::size_t depth : {0u, 1u, 3u}) {
        for (const auto& c : cases) {
            const Records back = readBack(leafXml(depth, c.value));
            // The parents, the leaf and the sibling. A value that leaked markup would add or lose
            // records here.
            ASSERT_EQ(back.size(), depth + 2) << "depth " << depth;
            for (std::size_t d = 0; d < depth; ++d) {
                // Parent values are left out of the comparison because they read back as the
                // whitespace after their opening tag.
                EXPECT_EQ(back[d].depth, d);
                EXPECT_EQ(back[d].key, "p" + std::to_string(d));
            }
            EXPECT_EQ(back[depth], (Record{depth, "leaf", c.expected.empty() ? c.value : c.expected}))
                << "depth " << depth << ", value size " << c.value.size();
            EXPECT_EQ(back[depth + 1], (Record{0, "next", "end"}));
        }
    }
}

TEST(ReadXmlTest, EmptyLeafTakesTheWhitespaceThatFollowsIt) {
    // The text after "</leaf>" is the line break and the indentation of the
    // next line; an empty element followed directly by a tag stays empty.
    const struct {
        std::size_t depth;
        std::string expected;
    } cases[] = {{0, " "}, {1, " "}, {3, "       "}};
    // At depths 0 and 1 the next tag starts at the margin, so only the line feed counts. At depth
    // 3 the next line closes p2 with six spaces of indentation, which makes seven.
    for (const auto& c : cases) {
        EXPECT_EQ(readBack(leafXml(c.depth, ""))[c.depth].value, c.expected) << "depth " << c.depth;
    }
    LocalCounted<Properties> last(new Properties());
    last->add(0, "leaf", std::string());
    // getXML ends without a line feed, so nothing follows the last leaf and it stays empty.
    EXPECT_EQ(readBack(last->getXML()), (Records{{0, "leaf", ""}}));
}

}  // namespace
