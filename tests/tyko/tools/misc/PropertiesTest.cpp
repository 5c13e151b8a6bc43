/*
 * Checks a list of depth, key and value records by filling it, running one operation and comparing
 * the outcome as plain records, text or file bytes. makeList builds the list and recordsOf reads
 * it back in list order through a visitor, so one comparison covers depth, key, value and order.
 * The lists and records are reference counted: a LocalCounted holds one use for its scope, while a
 * bare `new` passed to add lives only as long as the callee holds it. Writers to streams and files
 * sit in inner blocks, because their output is read back only once they are destroyed.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "PropertiesRecords.hpp"
#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/misc/impl/RawDumpPropertiesVisitor.hpp"
#include "tyko/tools/misc/impl/XmlDumpPropertiesVisitor.hpp"

namespace {

using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::tools::misc::IProperties;
using tyko::core::tools::misc::IProperty;
using tyko::core::tools::misc::impl::Properties;
using tyko::core::tools::misc::impl::RawDumpPropertiesVisitor;
using tyko::core::tools::misc::impl::XmlDumpPropertiesVisitor;
using tyko::test::Record;
using tyko::test::Records;
using tyko::test::TempDir;
using tyko::test::kToolRecords;
using tyko::test::kToolXml;
using tyko::test::recordsOf;

// A counted list filled with `records`, held for the scope.
LocalCounted<Properties> makeList(const Records& records) {
    // The returned holder keeps the list alive, so a caller may chain on the temporary, as in
    // makeList(...)->getXML(), until the end of that full expression.
    LocalCounted<Properties> props(new Properties());
    for (const Record& r : records) {
        // A std::string value selects the storing form of add, not the formatting one, so percent
        // signs in test data stay literal.
        props->add(r.depth, r.key, r.value);
    }
    return props;
}

// Opening tags are indented three spaces per depth, even for a first record at depth 1 with no
// parent. The case with depths 0, 2, 2, 0 fixes what a skipped level gives: when c arrives at
// depth 2 only a and b are open, so b stays open and c nests inside it. The closing tags then
// follow the nesting, with b at three spaces although it opened at six. An ampersand is escaped
// even where the value already looks like an entity, so "&lt;" is written as "&amp;lt;" and a
// single decode restores it.
TEST(PropertiesXmlTest, GetXmlIsByteExact) {
    const struct {
        Records records;
        std::string xml;
    } cases[] = {
        {{}, ""},
        {{{0, "a", "1"}}, "<a>1</a>"},
        {{{0, "a", ""}}, "<a></a>"},
        {{{1, "a", "1"}, {0, "b", "2"}}, "   <a>1</a>\n<b>2</b>"},
        {{{0, "a", "1"}, {2, "b", "2"}, {2, "c", "3"}, {0, "d", "4"}},
         "<a>1\n      <b>2\n      <c>3</c>\n   </b>\n</a>\n<d>4</d>"},
        {kToolRecords, kToolXml},
        // Values are escaped so that they cannot break the structure.
        {{{0, "a", "a<b"}}, "<a>a&lt;b</a>"},
        {{{0, "a", "x & y > z"}}, "<a>x &amp; y &gt; z</a>"},
        {{{0, "a", "&lt;"}}, "<a>&amp;lt;</a>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeList(c.records)->getXML(), c.xml);
    }
}

// Writes through the visitor directly, which ends its output with a line feed where getXML does
// not; even an empty list without a root gives one.
std::string dumpXml(const Records& records, bool includeRoot, bool multiLine) {
    LocalCounted<Properties> props = makeList(records);
    std::ostringstream out;
    {
        // The block destroys the visitor before the text is taken, so anything written on
        // destruction is part of the comparison.
        XmlDumpPropertiesVisitor visitor(out, includeRoot, multiLine);
        props->accept(&visitor);
    }
    return out.str();
}

TEST(PropertiesXmlTest, RootElementAndSingleLineForms) {
    std::string wrapped = "<properties>\n";
    std::istringstream lines(kToolXml);
    for (std::string line; std::getline(lines, line);) {
        // The root pushes each line one level deeper, so "   <k>" becomes "      <k>". getline
        // strips the line feeds and one is put back on each line, including the last, which has
        // none in kToolXml.
        wrapped += "   " + line + "\n";
    }
    wrapped += "</properties>\n";
    EXPECT_EQ(dumpXml(kToolRecords, true, true), wrapped);

    // The single-line form drops indentation and inner line breaks but keeps the final line feed.
    EXPECT_EQ(dumpXml(kToolRecords, false, false),
              "<tool><k>27</k><stats><count>1234</count><time>1.250</time></stats><name>test</name></tool>"
              "<extra>x</extra>\n");
    EXPECT_EQ(dumpXml({}, true, true), "<properties>\n</properties>\n");
    EXPECT_EQ(dumpXml({}, false, true), "\n");
}

TEST(PropertiesXmlTest, KeysAndDepthsWithoutAnXmlFormAreRefused) {
    // Blanks, slashes and angle brackets would end or split a tag name when read back, and an
    // empty key gives no name at all. The record at depth 1 shows that nesting or an empty value
    // makes no exception. SIZE_MAX is the largest depth the type holds, so adding one to it wraps
    // to zero.
    const Record refused[] = {
        {0, "", "1"},          {0, "two words", "1"},           {0, "a/b", "1"}, {0, "/", "1"},
        {0, "a>b", "1"},       {0, "a<b", "1"},                 {1, "x y", ""},
        {SIZE_MAX, "deep", "1"},
    };
    for (const Record& r : refused) {
        SCOPED_TRACE("key '" + r.key + "' depth " + std::to_string(r.depth));
        // A valid record goes first, so the refusal has to come from the later one and cannot
        // depend on its being at the start.
        EXPECT_THROW(makeList({{0, "first", "1"}, r})->getXML(), tyko::core::system::Exception);
    }
    // Names the reader takes whole are written as they are.
    LocalCounted<Properties> back(new Properties());
    std::istringstream in(makeList({{0, "-kmer-size", "31"}, {1, "a&b=c.d_e", "2"}})->getXML());
    back->readXML(in);
    // The four spaces after 31 are the line feed, read back as a space, plus the three-space
    // indentation before the child tag.
    EXPECT_EQ(recordsOf(*back), (Records{{0, "-kmer-size", "31    "}, {1, "a&b=c.d_e", "2"}}));
}

// No length limit applies to values on the way to XML, unlike the formatting form of add, which
// cuts at 255 characters.
TEST(PropertiesXmlTest, LongValuesAreWrittenWhole) {
    const std::string value(5000, 'v');
    EXPECT_EQ(makeList({{0, "a", value}})->getXML(), "<a>" + value + "</a>");
}

TEST(PropertiesXmlTest, FileVisitorWritesItsFileAndAnUnopenableOneNothing) {
    TempDir dir;
    LocalCounted<Properties> props = makeList({{0, "a", "1"}});
    {
        // Leaving the block destroys the visitor, so the file is complete before readFile looks at
        // it.
        XmlDumpPropertiesVisitor visitor(dir.file("out.xml"), false, true);
        props->accept(&visitor);
    }
    EXPECT_EQ(tyko::test::readFile(dir.file("out.xml")), "<a>1</a>\n");

    // The parent directory does not exist, so the open fails. The visit must still run to its end
    // without an exception and create nothing.
    XmlDumpPropertiesVisitor nowhere(dir.file("missing/out.xml"), false, true);
    props->accept(&nowhere);
    EXPECT_FALSE(tyko::test::fileExists(dir.file("missing/out.xml")));
}

// A non-empty name is stored as a depth 0 record with an empty value; an empty name adds no
// record, so the list starts out empty.
TEST(PropertiesTest, NameBecomesTheFirstRecord) {
    LocalCounted<Properties> named(new Properties("graph"));
    EXPECT_EQ(recordsOf(*named), (Records{{0, "graph", ""}}));
    LocalCounted<Properties> unnamed(new Properties(""));
    EXPECT_TRUE(recordsOf(*unnamed).empty());
}

TEST(PropertiesTest, FormattingAdd) {
    LocalCounted<Properties> props(new Properties());
    props->add(1, "n", "%d-%s", 12, "x");
    // A null format is accepted and stores an empty value.
    props->add(0, "none", nullptr);
    // Formatted text is cut to 255 characters: of the 300 given, 45 are lost without an error.
    // Long values therefore belong in the std::string form.
    props->add(0, "long", "%s", std::string(300, 'z').c_str());
    const Records seen = recordsOf(*props);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (Record{1, "n", "12-x"}));
    EXPECT_EQ(seen[1], (Record{0, "none", ""}));
    EXPECT_EQ(seen[2].value, std::string(255, 'z'));
    // The value form stores outside text literally, however long.
    props->add(0, "literal", std::string("100% %s"));
    EXPECT_EQ(props->getStr("literal"), "100% %s");
}

TEST(PropertiesTest, LookupsUseTheFirstMatchingKey) {
    // Adding does not check for duplicates, so two records with the key "a" can coexist at
    // different depths.
    LocalCounted<Properties> props = makeList({{0, "a", "1"}, {2, "a", "2"}, {0, "n", "12abc"}, {0, "t", "abc"}});
    EXPECT_EQ(props->get("a")->value, "1");
    // Both lookups return the same record object, not copies, so a change through one is visible
    // through the other.
    EXPECT_EQ((*props)["a"], props->get("a"));
    // get reports a missing key with null, while the getStr and getInt family throws.
    EXPECT_EQ(props->get("missing"), nullptr);
    EXPECT_EQ(props->getStr("a"), "1");
    // Conversion takes the leading digits and ignores the rest, so "12abc" gives 12; text without
    // leading digits gives 0 instead of an error.
    EXPECT_EQ(props->getInt("n"), 12);
    EXPECT_EQ(props->getInt("t"), 0);

    props->setStr("a", "changed");
    props->setInt("n", -5);
    // Only the first "a" changes; the one at depth 2 keeps its value. Integers are stored as
    // decimal text.
    EXPECT_EQ(recordsOf(*props), (Records{{0, "a", "changed"}, {2, "a", "2"}, {0, "n", "-5"}, {0, "t", "abc"}}));
}

TEST(PropertiesTest, AccessorsRefuseAMissingKey) {
    LocalCounted<Properties> props = makeList({{0, "a", "1"}});
    // Lambdas without captures convert to plain function pointers, which lets one loop hold all
    // four accessors to the same message.
    const std::vector<void (*)(Properties&)> accessors = {
        [](Properties& p) { p.getStr("zz"); },
        [](Properties& p) { p.getInt("zz"); },
        [](Properties& p) { p.setStr("zz", "v"); },
        [](Properties& p) { p.setInt("zz", 3); },
    };
    for (auto accessor : accessors) {
        try {
            accessor(*props);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.getMessageText(), "Empty property 'zz'");
        }
    }
    // The refused setters must not have added the key on their way to throwing.
    EXPECT_EQ(recordsOf(*props), (Records{{0, "a", "1"}}));
}

// A list that reports its destruction.
class ProbeProperties : public Properties {
public:
    // Only a reference is kept, so the flag must outlive the list; it is how a test sees the
    // moment of deletion.
    explicit ProbeProperties(bool& destroyed) : destroyed(destroyed) {}
    ~ProbeProperties() override { destroyed = true; }
    bool& destroyed;
};

TEST(PropertiesTest, AddOtherListRaisesDepthsAndReleasesIt) {
    LocalCounted<Properties> props = makeList({{0, "root", ""}});
    bool destroyed = false;
    auto* other = new ProbeProperties(destroyed);
    other->add(0, "x", std::string("1"));
    other->add(1, "y", std::string("2"));
    // The list is passed with no holder, so add's own use is the last one and releasing it deletes
    // the list. Its records are copied with 2 added to each depth: 0 becomes 2 and 1 becomes 3.
    props->add(2, other);
    EXPECT_TRUE(destroyed);  // nobody else held it
    EXPECT_EQ(recordsOf(*props), (Records{{0, "root", ""}, {2, "x", "1"}, {3, "y", "2"}}));

    LocalCounted<Properties> held = makeList({{0, "z", "3"}});
    // Here the holder's use remains, so the list survives and its count returns to 1.
    props->add(0, held.get());
    // A null list is ignored; the cast selects the overload taking a list.
    props->add(0, static_cast<IProperties*>(nullptr));
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_EQ(recordsOf(*props).back(), (Record{0, "z", "3"}));
}

TEST(PropertiesTest, AddingAListToItselfCopiesItOnce) {
    LocalCounted<Properties> props = makeList({{0, "a", "1"}, {1, "b", "2"}});
    // The source grows while it is being copied, so the copy has to stop after the two records
    // present at the start. Otherwise it would go on to copy its own additions.
    props->add(1, props.get());
    EXPECT_EQ(recordsOf(*props), (Records{{0, "a", "1"}, {1, "b", "2"}, {1, "a", "1"}, {2, "b", "2"}}));
    // Merging with itself finds no absent key and adds nothing.
    props->merge(props.get());
    EXPECT_EQ(recordsOf(*props).size(), 4u);
}

TEST(PropertiesTest, MergeAppendsOnlyAbsentKeys) {
    LocalCounted<Properties> props = makeList({{0, "a", "1"}, {1, "b", "2"}});
    // Presence is judged against the keys held before the merge: both "c" records are appended,
    // although the first makes the key present. "b" and "a" are skipped whatever their depth or
    // value, and appended records keep their own depth.
    props->merge(makeList({{3, "b", "other"}, {1, "c", "3"}, {2, "c", "4"}, {0, "a", "x"}}).get());
    EXPECT_EQ(recordsOf(*props), (Records{{0, "a", "1"}, {1, "b", "2"}, {1, "c", "3"}, {2, "c", "4"}}));
}

// Records a variadic list of IProperty* for the va_list form of add.
void addRecords(IProperties& props, IProperty* first, ...) {
    va_list rest;
    // va_start needs the last named parameter, so the first record travels separately and `rest`
    // begins with the second.
    va_start(rest, first);
    props.add(first, rest);
    va_end(rest);
}

class ProbeProperty : public IProperty {
public:
    ProbeProperty(std::size_t depth, std::string key, std::string value, bool& destroyed)
        : IProperty(depth, std::move(key), std::move(value)), destroyed(destroyed) {}
    ~ProbeProperty() override { destroyed = true; }
    bool& destroyed;
};

TEST(PropertiesTest, AddRecordListCopiesAtDepthZeroAndReleases) {
    LocalCounted<Properties> props(new Properties());
    bool firstGone = false;
    bool secondGone = false;
    LocalCounted<IProperty> kept(new IProperty(4, "kept", "k"));
    // The list ends at the first null, and the cast gives that terminator the pointer type the
    // reader of the arguments expects. The depths 2, 4 and 3 are all dropped to 0 in the copies.
    addRecords(*props, new ProbeProperty(2, "p", "1", firstGone), kept.get(),
               new ProbeProperty(3, "q", "2", secondGone), static_cast<IProperty*>(nullptr));
    EXPECT_TRUE(firstGone);
    EXPECT_TRUE(secondGone);
    // The given records are used and then released: the two without a holder are deleted, and this
    // one falls back to its holder's single use.
    EXPECT_EQ(kept->getRefCount(), 1);
    EXPECT_EQ(recordsOf(*props), (Records{{0, "p", "1"}, {0, "kept", "k"}, {0, "q", "2"}}));
    // A null first record is an empty list.
    addRecords(*props, static_cast<IProperty*>(nullptr));
    EXPECT_EQ(recordsOf(*props).size(), 3u);
}

TEST(PropertiesTest, ARecordHeldElsewhereOutlivesTheList) {
    auto* props = new Properties();
    props->use();
    IProperty* record = props->add(0, "a", std::string("kept"));
    // This second use keeps the record alive when the list lets go of its own.
    record->use();
    // Drops the list's only use, which deletes it; the record is read afterwards.
    props->forget();
    EXPECT_EQ(record->value, "kept");
    record->forget();
}

TEST(PropertiesTest, CloneKeysSetToFrontAndMap) {
    LocalCounted<Properties> props = makeList({{0, "a", "1"}, {1, "b", "2"}, {2, "c", "3"}});
    LocalCounted<IProperties> copy(props->clone());
    // The clone arrives with no use of its own, so the holder's is the only one.
    EXPECT_EQ(copy->getRefCount(), 1);
    // The clone has its own records, so this change must not reach it.
    props->setStr("a", "changed");
    EXPECT_EQ(recordsOf(*copy), (Records{{0, "a", "1"}, {1, "b", "2"}, {2, "c", "3"}}));

    // Keys come back as a set: repeats collapse and the order is alphabetical, not list order.
    EXPECT_EQ(makeList({{0, "b", ""}, {1, "a", ""}, {0, "b", ""}})->getKeys(), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(props->map(",").empty());

    // The record moves with its depth unchanged and the others keep their relative order.
    copy->setToFront("c");
    EXPECT_EQ(recordsOf(*copy), (Records{{2, "c", "3"}, {0, "a", "1"}, {1, "b", "2"}}));
    // A missing key and a record already in front both leave the list as it is.
    copy->setToFront("missing");
    copy->setToFront("c");
    EXPECT_EQ(recordsOf(*copy), (Records{{2, "c", "3"}, {0, "a", "1"}, {1, "b", "2"}}));
}

TEST(PropertiesTextTest, AlignedForm) {
    const std::string longKey(45, 'L');
    LocalCounted<Properties> props = makeList({{1, "k", "v"}, {0, "k", ""}, {0, longKey, "x"}});
    // Each depth indents by four spaces, then the key is padded to 40 characters: "k" plus 39
    // spaces. A longer key is written whole, and an empty value drops the " : " separator but not
    // the padding.
    const std::string expected = "    k" + std::string(39, ' ') + " : v\n" +  //
                                 "k" + std::string(39, ' ') + "\n" +         //
                                 longKey + " : x\n";
    std::ostringstream out;
    props->dump(out);
    EXPECT_EQ(out.str(), expected);

    TempDir dir;
    {
        RawDumpPropertiesVisitor visitor(dir.file("dump.txt"));
        props->accept(&visitor);
    }
    EXPECT_EQ(tyko::test::readFile(dir.file("dump.txt")), expected);

    std::FILE* stream = std::fopen(dir.file("stream.txt").c_str(), "w");
    ASSERT_NE(stream, nullptr);
    {
        RawDumpPropertiesVisitor visitor(stream);
        props->accept(&visitor);
    }
    std::fputs("after", stream);  // the borrowed stream is still open
    std::fclose(stream);
    EXPECT_EQ(tyko::test::readFile(dir.file("stream.txt")), expected + "after");

    // As with the XML form, a file that cannot be opened must not make the visit throw.
    RawDumpPropertiesVisitor nowhere(dir.file("missing/dump.txt"));
    props->accept(&nowhere);
}

TEST(PropertiesFileTest, ReadFileTakesKeyAndLiteralValuePerLine) {
    TempDir dir;
    const std::string longValue(300, 'w');
    // The key runs to the first blank or tab, and blanks before it are skipped. Lines that are
    // empty, start with '#' or start with a digit give no record. The value keeps inner and
    // trailing blanks and is never used as a format. The last line has no line feed and no value,
    // yet still gives a record.
    tyko::test::writeFile(dir.file("config"),
                          "kmer-size   27\n"
                          "# a comment\n"
                          "1abc digit first\n"
                          "\n"
                          "   \t\n"
                          "  indented\tvalue with  spaces \n"
                          "percent 100% %s %d\n"
                          "long " + longValue + "\n"
                          "x");
    LocalCounted<Properties> props = makeList({{0, "before", "0"}});
    // Reading appends, so the record already present stays first.
    props->readFile(dir.file("config"));
    EXPECT_EQ(recordsOf(*props), (Records{{0, "before", "0"},
                                          {0, "kmer-size", "27"},
                                          {0, "indented", "value with  spaces "},
                                          {0, "percent", "100% %s %d"},
                                          {0, "long", longValue},
                                          {0, "x", ""}}));

    // A file that does not exist adds nothing and raises no exception.
    props->readFile(dir.file("does-not-exist"));
    EXPECT_EQ(recordsOf(*props).size(), 6u);
}

}  // namespace
