// Records, parameters and malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "iges_error.h"
#include "iges_model_loader.h"
#include "iges_test_models.h"
#include "iges_tokens.h"

namespace zanitdi_test {
namespace {

using zanitdi_iges::IgesDocument;
using zanitdi_iges::IgesError;
using zanitdi_iges::LoadIgesModel;
using zanitdi_iges::LoadOptions;
using zanitdi_iges::LoadResult;
using zanitdi_iges::Token;

LoadResult Load(const std::string& bytes) {
    IgesDocument doc(bytes);
    return LoadIgesModel(doc, LoadOptions());
}

std::vector<int> DeNumbers(const LoadResult& r) {
    std::vector<int> out;
    for (const auto& e : r.entities) out.push_back(e.de_number);
    return out;
}

TEST(IgesRecords, EveryLineEndGivesTheSameModel) {
    IgesBuilder b = MixedModel();
    const LoadResult reference = Load(b.Build("\n"));
    ASSERT_EQ(DeNumbers(reference), (std::vector<int>{1, 3, 5, 7, 9, 11, 13}));
    for (const char* end : {"\r\n", "\r\r\n", "\r", ""}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        LoadResult r = Load(b.Build(end));
        EXPECT_EQ(DeNumbers(r), DeNumbers(reference));
        EXPECT_EQ(r.left_out_by_type, reference.left_out_by_type);
    }
    // Records written without line ends, closed by a single one.
    EXPECT_EQ(DeNumbers(Load(b.Build("") + "\n")), DeNumbers(reference));
    // Line ends that change within the sections, and a record cut short of
    // its sequence number: records no longer evenly spaced.
    std::string mixed = b.Build("\n");
    const size_t middle = mixed.find("D      5\n");
    for (size_t at = mixed.find('\n', middle); at != std::string::npos; at = mixed.find('\n', at + 2))
        mixed.replace(at, 1, "\r\n");
    const size_t p3 = mixed.find("P      3\r\n");
    mixed.erase(p3 + 1, 7);
    LoadResult r = Load(mixed);
    EXPECT_EQ(DeNumbers(r), DeNumbers(reference));
    EXPECT_EQ(r.left_out_by_type, reference.left_out_by_type);
}

TEST(IgesTokens, ParametersOfEveryKind) {
    std::vector<Token> t;
    std::string error;
    ASSERT_TRUE(zanitdi_iges::Tokenize(" 12, -3.5D2 ,,4Ha,;b, +.5E-1 ,1.;rest", ',', ';', &t, &error)) << error;
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].kind, Token::kInteger);
    EXPECT_EQ(t[0].integer, 12);
    EXPECT_EQ(t[1].kind, Token::kReal);
    EXPECT_DOUBLE_EQ(t[1].real, -350.0);
    EXPECT_EQ(t[2].kind, Token::kEmpty);
    EXPECT_EQ(t[3].kind, Token::kString);
    EXPECT_EQ(t[3].text, "a,;b");
    EXPECT_DOUBLE_EQ(t[4].real, 0.05);
    EXPECT_DOUBLE_EQ(t[5].real, 1.0);
}

TEST(IgesTokens, MalformedParameters) {
    struct Case {
        const char* text;
        const char* error;
    } const cases[] = {
        {"1,2,3", "no record delimiter"},
        {"1,5Habc;", "runs past"},
        {"1,99999999999999999999Habc;", "runs past"},
        {"1,2Habc;", "followed by text"},
        {"1,1.2.3;", "not a number"},
        {"1,1E;", "not a number"},
        {"1,1E999;", "not a number"},
        {"1,abc;", "not a number"},
    };
    for (const Case& c : cases) {
        std::vector<Token> t;
        std::string error;
        EXPECT_FALSE(zanitdi_iges::Tokenize(c.text, ',', ';', &t, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

// Numbers directly followed by their delimiter are read in one pass; a
// blank in front of the delimiter sends them the general way. Both give
// the same token, bit for bit, at the edges of the one pass: digit
// counts, signed zeros, powers of ten, the largest exact mantissa.
TEST(IgesTokens, NumbersReadTheSameWithOrWithoutBlankBeforeTheDelimiter) {
    const char* const numbers[] = {"0",
                                   "-0",
                                   "+7",
                                   "12",
                                   "-12",
                                   "007",
                                   "123456789012345678",
                                   "-999999999999999999",
                                   "1234567890123456789",
                                   "0000000000000000001",
                                   "1.",
                                   "-1.",
                                   ".5",
                                   "-.5",
                                   "+.25",
                                   "0.",
                                   "-0.",
                                   "-0.0",
                                   ".0",
                                   "0.1",
                                   "0.3",
                                   "999.25",
                                   "-1.000001",
                                   "3.14159265358979",
                                   "0.00000000000000001",
                                   "0.000000000000000001",
                                   "12345678901234567.8",
                                   "9007199254740993.",
                                   "940931569921199.7",
                                   "9007199254740992.",
                                   "1.0000000000000000001",
                                   "1.5E3",
                                   "1.5D-3",
                                   "0.0000000000000000000001"};
    auto same = [](const Token& a, const Token& b) {
        return a.kind == b.kind && a.integer == b.integer && std::memcmp(&a.real, &b.real, sizeof(double)) == 0;
    };
    for (const char* number : numbers) {
        for (const char* delimiter : {",", ";"}) {
            SCOPED_TRACE(std::string(number) + delimiter);
            std::vector<Token> quick, general;
            std::string error;
            ASSERT_TRUE(zanitdi_iges::Tokenize(std::string(number) + delimiter + "0;", ',', ';', &quick, &error))
                << error;
            ASSERT_TRUE(
                zanitdi_iges::Tokenize(std::string(number) + " " + delimiter + "0;", ',', ';', &general, &error))
                << error;
            ASSERT_EQ(quick.size(), general.size());
            EXPECT_NE(quick[0].kind, Token::kEmpty);
            EXPECT_TRUE(same(quick[0], general[0]));
        }
    }
    // Delimiters that may stand in a number end it where they stand.
    std::vector<Token> t;
    std::string error;
    ASSERT_TRUE(zanitdi_iges::Tokenize("1.5-2.25.-", '.', '-', &t, &error)) << error;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].integer, 1);
    EXPECT_EQ(t[1].integer, 5);
}

// Columns 1 to 64 of the records of one entity's parameter data read as
// one text: a number may run on from one record into the next.
TEST(IgesTokens, NumbersRunOnAcrossRecords) {
    std::vector<std::string> records = {"116," + std::string(58, ' ') + "12",
                                        "34," + std::string(58, ' ') + "1.2", "5,-0.;"};
    std::string bytes;
    zanitdi_iges::RecordRun run;
    for (std::string& r : records) {
        r.resize(80, ' ');
        run.Add(bytes.size(), r.size());
        bytes += r;
    }
    zanitdi_iges::TokenList list;
    std::string error;
    ASSERT_TRUE(zanitdi_iges::ReadParameters(zanitdi_iges::ParameterText(bytes.data(), &run, 0, records.size()),
                                             ',', ';', &list, &error))
        << error;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].integer, 116);
    EXPECT_EQ(list[1].kind, Token::kInteger);
    EXPECT_EQ(list[1].integer, 1234);
    EXPECT_EQ(list[2].kind, Token::kReal);
    EXPECT_EQ(list[2].real, 1.25);
    EXPECT_TRUE(std::signbit(list[3].real));
}

TEST(IgesTokens, GlobalSectionDelimitersAndResolution) {
    IgesBuilder b;
    b.set_resolution(0.025);
    b.Add(116, R({0, 0, 0}));
    IgesDocument doc(b.Build());
    EXPECT_EQ(doc.param_delim(), ',');
    EXPECT_EQ(doc.record_delim(), ';');
    EXPECT_DOUBLE_EQ(doc.resolution(), 0.025);

    // Other delimiters, and an empty resolution: one Global record in
    // place of the builder's.
    std::string bytes = b.Build();
    std::string g = "1H//1H#/1HA/1HB/1HC/1HD/32/38/6/308/15/2HIJ/1./2/2HMM/1/1./2H15/////11#";
    g.resize(72, ' ');
    size_t first = bytes.find("\n") + 1;
    size_t after = bytes.find("D      1\n") - 72;
    std::string custom = bytes.substr(0, first) + g + "G      1\n" + bytes.substr(after);
    IgesDocument other(custom);
    EXPECT_EQ(other.param_delim(), '/');
    EXPECT_EQ(other.record_delim(), '#');
    EXPECT_EQ(other.resolution(), 0.0);
}

// A model's file with its Global section replaced by `global`, cut into
// 72-column records.
std::string WithGlobal(const std::string& bytes, const std::string& global) {
    const size_t first = bytes.find('\n') + 1;
    const size_t after = bytes.find("D      1\n") - 72;
    std::string records;
    for (size_t i = 0, n = 1; i < global.size(); i += 72, ++n) {
        std::string line = global.substr(i, 72);
        line.resize(72, ' ');
        std::string seq = std::to_string(n);
        records += line + "G" + std::string(7 - seq.size(), ' ') + seq + "\n";
    }
    return bytes.substr(0, first) + records + bytes.substr(after);
}

// Global sections as real writers make them. A Hollerith count that does
// not end its string at a delimiter (one widely used modeller writes 38H
// before a 32-character name) is overruled with a warning and the string
// read up to the delimiter, so the parameters behind it keep their
// numbers; a value of the wrong kind is passed over with a warning. The
// resolution (parameter 19) is the model's Tolerance only when it is all
// number: else the Tolerance must be given.
TEST(IgesGlobal, RealWritersGlobalSections) {
    const std::string name32 = "32-character name of the product";
    ASSERT_EQ(name32.size(), 32u);
    const std::string head = "1H,,1H;,";
    const std::string middle = ",4Hfile,3Hsys,3H1.0,32,38,6,308,15,4Hrecv,1.,2,2HMM,1,0.1,4Hdate,";
    struct Case {
        const char* name;
        std::string global;
        double resolution;  // below 0: cannot be used
        // Part of the one warning expected (or ""); for a resolution that
        // cannot be used, part of the error.
        const char* why;
    } const cases[] = {
        {"counts right", head + "32H" + name32 + middle + "0.025,100.;", 0.025, ""},
        {"counted long", head + "38H" + name32 + middle + "0.025,100.;", 0.025, "counted 38H but runs 32"},
        {"counted short", head + "30H" + name32 + middle + "0.025,100.;", 0.025, "counted 30H but runs 32"},
        {"count past the end",
         head + "4Hprod,4Hfile,3Hsys,3H1.0,32,38,6,308,15,4Hrecv,1.,2,2HMM,1,0.1,"
                "999Hdate,0.025,100.;",
         0.025, "counted 999H but runs 4"},
        {"integer that is not one",
         head + "4Hprod,4Hfile,3Hsys,3H1.0,abc,38,6,308,15,4Hrecv,1.,2,2HMM,1,0.1,"
                "4Hdate,0.025;",
         0.025, "parameter 7 does not read as an integer"},
        {"empty string written 0H", head + "0H" + middle + "0.025,100.;", 0.025, ""},
        {"resolution empty", head + "4Hprod" + middle + ",100.;", 0.0, ""},
        {"section ends before the resolution", head + "4Hprod,4Hfile;", 0.0, ""},
        {"resolution a string", head + "4Hprod" + middle + "4Habcd,100.;", -1, "is not a number"},
        {"resolution with text behind its number", head + "4Hprod" + middle + "0.025mm,100.;", -1,
         "'0.025mm' is not a number"},
        {"resolution negative", head + "4Hprod" + middle + "-0.5,100.;", -1, "is negative"},
    };
    IgesBuilder b;
    b.Add(116, R({1, 2, 3}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgesDocument doc(WithGlobal(b.Build(), c.global));
        if (*c.why && c.resolution >= 0) {
            ASSERT_EQ(doc.warnings().size(), 1u);
            EXPECT_NE(doc.warnings()[0].find(c.why), std::string::npos) << doc.warnings()[0];
        } else {
            EXPECT_TRUE(doc.warnings().empty()) << doc.warnings()[0];
        }
        LoadOptions given;
        given.tolerance_given = true;
        given.tolerance = 0.5;
        EXPECT_EQ(LoadIgesModel(doc, given).tolerance, 0.5);
        if (c.resolution >= 0) {
            EXPECT_EQ(LoadIgesModel(doc, LoadOptions()).tolerance, c.resolution);
        } else {
            try {
                LoadIgesModel(doc, LoadOptions());
                ADD_FAILURE() << "loaded without a Tolerance";
            } catch (const IgesError& e) {
                EXPECT_NE(std::string(e.what()).find("--tolerance"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            }
        }
    }
}

// A valid file with one text replaced.
std::string Replace(std::string bytes, const std::string& from, const std::string& to) {
    size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

struct BadCase {
    const char* name;
    std::string bytes;
    int de_number;        // 0: the file as a whole
    const char* message;  // part of the message
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    const std::string good = MixedModel().Build();
    cases.push_back(
        {"not IGES", "just some text\nthat is not an exchange file\n", 0, "not a fixed-format IGES"});
    cases.push_back({"binary", std::string(72, ' ') + "B      1\n", 0, "binary or compressed"});
    cases.push_back({"empty", "", 0, "no Global section"});
    {
        // A long line that is not whole records, and one whose first 80
        // columns have no section letter; what follows them is never read.
        const size_t second = good.find('\n') + 1;
        std::string longer = good;
        longer.insert(second + 72, "xyz");
        cases.push_back({"line longer than 80 columns", longer, 0, "line 2 is longer than 80 columns"});
        cases.push_back({"line without ends and without a section letter",
                         good.substr(0, second) + std::string(1000, '\0'), 0,
                         "line 2 is longer than 80 columns"});
        std::string nul = good;
        nul[second + 72] = '\0';
        cases.push_back({"NUL for a section letter", nul, 0, "record 2 has the unknown section letter '\\x00'"});
    }
    {
        // Cut after the first record of the second entity's Directory Entry.
        size_t at = good.find("D      3\n") + 9;
        cases.push_back({"truncated DE section", good.substr(0, at), 0, "truncated"});
        std::string odd = good;
        odd.erase(at, 81);  // one DE record gone, the Terminate record kept
        cases.push_back({"odd DE record count", odd, 0, "truncated"});
    }
    cases.push_back({"truncated PD section", good.substr(0, good.find("P      4\n") + 9), 0, "truncated"});
    {
        std::string t = good;
        size_t at = t.rfind('P', t.find("T      1") - 1);
        t.replace(at, 8, "P     99");
        cases.push_back({"Terminate count differs", t, 0, "Terminate record says 99"});
    }
    {
        IgesBuilder b;
        b.Add(110, R({0, 0, 0, 1, 1, 1}));
        b.Add(102, {"2", "1", "999"});
        cases.push_back({"pointer past the last DE", b.Build(), 3, "DE 999, which does not exist"});
        IgesBuilder c;
        c.Add(110, R({0, 0, 0, 1, 1, 1}));
        c.Add(102, {"2", "1", "2"});
        cases.push_back({"pointer to an even DE number", c.Build(), 3, "DE 2, which does not exist"});
    }
    {
        IgesBuilder b;
        IgesBuilder::Fields f;
        f.transform = 7;
        b.Add(110, R({0, 0, 0, 1, 1, 1}), f);
        cases.push_back({"transformation pointer to nothing", b.Build(), 1, "does not exist"});
    }
    {
        IgesBuilder b;
        b.Add(106, {"2", "1000", "0.", "0.", "0.", "1.", "1.", "1."}, [] {
            IgesBuilder::Fields f;
            f.form = 12;
            return f;
        }());
        cases.push_back({"copious data count beyond the data", b.Build(), 1, "point count 1000 exceeds"});
        IgesBuilder c;
        c.Add(126, {"2000000000", "3", "0", "0", "1", "0", "0.", "1."});
        cases.push_back({"B-spline curve counts beyond the data", c.Build(), 1, "exceed the parameter data"});
        IgesBuilder d;
        d.Add(128, {"100000", "100000", "1", "1", "0", "0", "0", "0", "0", "0."});
        cases.push_back({"B-spline surface counts beyond the data", d.Build(), 1, "exceed the parameter data"});
        IgesBuilder e;
        e.Add(102, {"-4", "1"});
        cases.push_back({"negative count", e.Build(), 1, "negative constituent count"});
    }
    cases.push_back({"parameter data of another type", Replace(good, "110,0.,0.,0.,10.", "116,0.,0.,0.,10."), 3,
                     "does not begin with the entity type 110"});
    cases.push_back({"string past the data", Replace(good, "116,1.,2.,3.;", "116,1.,99H3.;"), 1, "runs past"});
    cases.push_back({"bad number", Replace(good, "116,1.,2.,3.;", "116,1.,2.,3x;"), 1, "not a number"});
    {
        // The second entity's parameter data pointer aimed at the first's.
        std::string bytes = good;
        size_t at = bytes.find("     110       2");
        bytes.replace(at, 16, "     110       1");
        cases.push_back({"shared parameter data", bytes, 3, "overlaps that of DE 1"});
    }
    {
        std::string bytes = good;
        size_t at = bytes.find("     110       2");
        bytes.replace(at, 16, "     110     900");
        cases.push_back({"parameter data outside the section", bytes, 3, "outside the Parameter Data section"});
    }
    cases.push_back(
        {"letters in a DE field", Replace(good, "     110       2", "     110      x2"), 3, "field 2"});
    return cases;
}

TEST(IgesModelBadInput, ClearMessageNamingTheEntity) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        try {
            Load(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const IgesError& e) {
            EXPECT_EQ(e.de_number(), c.de_number) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            if (c.de_number > 0) {
                EXPECT_EQ(std::string(e.what()).rfind("DE " + std::to_string(c.de_number) + ": ", 0), 0u)
                    << e.what();
            }
        }
    }
}

// An entity whose references have no end within the limits is left out
// with its reason, alone: the entities before and after it load, those
// that share a sound part of what it refers to included.
TEST(IgesModelBadInput, AnEntityWhoseReferencesHaveNoEndIsLeftOutAlone) {
    const std::vector<std::string> line = R({0, 0, 0, 1, 1, 1});
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    struct Case {
        const char* name;
        IgesBuilder model;
        std::vector<int> left_out;
        const char* reason;
    };
    std::vector<Case> cases;
    {
        IgesBuilder b;
        IgesBuilder::Fields self;
        self.transform = 1;
        b.Add(124, R(identity), self);
        const int moved = b.Add(110, line, self);
        b.Add(110, line);
        cases.push_back({"transformation that refers to itself",
                         b,
                         {moved},
                         "transformation matrices refer to each other in a cycle"});
    }
    {
        IgesBuilder b;
        b.Add(110, line);
        const int composite = b.Add(102, {"2", "1", "3"});
        b.Add(110, line);
        cases.push_back(
            {"composite that contains itself", b, {composite}, "its pointers form a cycle back to itself"});
    }
    {
        // 70 matrices, each transformed by the one before: a line moved by
        // the last goes, one moved by the tenth loads.
        IgesBuilder b;
        int previous = 0;
        std::vector<int> matrices;
        for (int k = 0; k < 70; ++k) {
            IgesBuilder::Fields f;
            f.transform = previous;
            previous = b.Add(124, R(identity), f);
            matrices.push_back(previous);
        }
        IgesBuilder::Fields deep, shallow;
        deep.transform = matrices.back();
        shallow.transform = matrices[9];
        const int far = b.Add(110, line, deep);
        b.Add(110, line, shallow);
        cases.push_back(
            {"transformation chain deeper than 64", b, {far}, "transformation matrices chain deeper than 64"});
    }
    {
        // Each composite names the one before it twenty times: the fourth
        // and fifth would take 20^4 and 20^5 lines; a composite after
        // them still loads.
        IgesBuilder b;
        int previous = b.Add(110, line);
        std::vector<int> composites;
        for (int level = 0; level < 5; ++level) {
            std::vector<std::string> p = {"20"};
            for (int k = 0; k < 20; ++k) p.push_back(std::to_string(previous));
            previous = b.Add(102, p);
            composites.push_back(previous);
        }
        b.Add(102, {"1", "1"});
        cases.push_back({"references repeated exponentially",
                         b,
                         {composites[3], composites[4]},
                         "its references repeat so many times over that the model would not fit"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.model.Build();
        IgesDocument doc(bytes);
        const LoadResult r = LoadIgesModel(doc, LoadOptions());
        ASSERT_EQ(r.not_loadable.size(), 1u);
        EXPECT_EQ(r.not_loadable.begin()->first, c.reason);
        EXPECT_EQ(r.not_loadable.begin()->second, c.left_out);
        int taken = 0;
        for (const zanitdi_iges::DirectoryEntry& e : doc.directory()) taken += e.type != 124;
        EXPECT_EQ(static_cast<int>(r.entities.size()), taken - static_cast<int>(c.left_out.size()));
    }
}

// A Directory Entry section large enough to be read on several threads
// reads as one read in order: every entity in its place, and of two bad
// entities in different stretches the first is the one reported.
TEST(IgesModelBadInput, LargeDirectoryReportsItsFirstBadEntity) {
    IgesBuilder b;
    const int points = 200000;
    for (int k = 0; k < points; ++k) b.Add(116, R({static_cast<double>(k), 0, 0}));
    std::string bytes = b.Build("\n");
    const size_t directory = bytes.find("D      1\n") - 72;
    {
        IgesDocument doc(bytes);
        ASSERT_EQ(doc.directory().size(), static_cast<size_t>(points));
        for (size_t k : {size_t{0}, size_t{65535}, size_t{65536}, size_t{131072}, size_t{points - 1}}) {
            EXPECT_EQ(doc.directory()[k].de_number, static_cast<int>(2 * k + 1));
            EXPECT_EQ(doc.directory()[k].pd_first, static_cast<int>(k + 1));
        }
    }
    // The status numbers (columns 65-72) of entities 190000 and 120000.
    for (size_t k : {size_t{190000}, size_t{120000}}) bytes.replace(directory + 2 * k * 81 + 64, 8, "0000000X");
    try {
        IgesDocument doc(bytes);
        ADD_FAILURE() << "read";
    } catch (const IgesError& e) {
        EXPECT_EQ(e.de_number(), 2 * 120000 + 1) << e.what();
    }
}

// Every prefix of a valid file either loads or fails with an IgesError:
// nothing else escapes, and nothing reads past the bytes (checked under
// the sanitizers).
TEST(IgesModelBadInput, EveryTruncationFailsCleanly) {
    const std::string good = MixedModel().Build();
    int loaded = 0;
    for (size_t n = 0; n < good.size(); ++n) {
        try {
            Load(good.substr(0, n));
            ++loaded;
        } catch (const IgesError&) {
        }
    }
    // Only cuts inside the final line end or the Terminate record's
    // sequence columns leave a file that still reads.
    EXPECT_LE(loaded, 9);
}

}  // namespace
}  // namespace zanitdi_test
