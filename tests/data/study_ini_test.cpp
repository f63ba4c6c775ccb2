// The study folder's kestu.ini: one server named once, or the program stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/study_ini.h"

namespace kestu {
namespace {

const std::string File = "/lab/study/kestu.ini";
const std::string Url = "postgresql://seat@lab-server:5433/study2026?sslmode=require";

struct Accepted {
    const char* what;
    std::string text;
    std::optional<bool> lsl = std::nullopt;
};

TEST(StudyIniTest, NamesOneServerWrittenAsDocumented)
{
    const std::vector<Accepted> cases = {
        {"plain", "[database]\nurl=" + Url + "\n"},
        {"spaces around", "  [database]  \nurl = " + Url + "  \n"},
        {"CR LF and no last newline", "[database]\r\nurl=" + Url},
        {"byte-order mark", "\xEF\xBB\xBF[database]\nurl=" + Url + "\n"},
        {"comments and blank lines", "; the lab's server\n\n# set up in May\n[database]\n\nurl=" + Url + "\n"},
        {"markers on", "[database]\nurl=" + Url + "\n[markers]\nlsl=on\n", true},
        {"markers off, first", "[markers]\nlsl=off\n[database]\nurl=" + Url + "\n", false},
        {"a key with UTF-8 in a comment", "; Prüfraum\n[database]\nurl=" + Url + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ini = ReadStudyIni(c.text, File);
        ASSERT_TRUE(ini) << StudyIniProblem(ini.fault());
        EXPECT_EQ(ini.value().database.text, Url);
        ASSERT_TRUE(ini.value().database.IsServer());
        EXPECT_EQ(ini.value().database.server->host, "lab-server");
        EXPECT_EQ(ini.value().database.server->port, 5433);
        EXPECT_EQ(ini.value().lslMarkers, c.lsl);
    }
}

struct Refused {
    const char* what;
    std::string text;
    std::optional<std::size_t> line;
    std::string reason;  // a part of the message
};

TEST(StudyIniTest, RefusesEveryFileThatDoesNotNameOneServerWithItsLineAndReason)
{
    const std::string url = "url=" + Url + "\n";
    const std::vector<Refused> cases = {
        {"empty file", "", std::nullopt, "names no database: it needs a section [database]"},
        {"no [database] section", url, 1, "comes before any section"},
        {"only another known section", "[markers]\nlsl=on\n", std::nullopt, "names no database"},
        {"[database] without url", "[database]\n; nothing\n", 1, "section [database] names no database"},
        {"[Database]", "[Database]\n" + url, 1, "must be written [database]"},
        {"URL=", "[database]\nURL=" + Url + "\n", 2, "must be written url"},
        {"empty url", "[database]\nurl=\n", 2, "the url is empty"},
        {"blank url", "[database]\nurl =   \n", 2, "the url is empty"},
        {"NUL byte", "[database]\nurl=" + Url + std::string("\0", 1) + "\n", 2, "NUL byte"},
        {"UTF-16 with its mark", std::string("\xFF\xFE[\0d\0", 6), 1, "UTF-16"},
        {"UTF-16 without a mark", std::string("[\0d\0a\0", 6), 1, "UTF-16"},
        {"Latin-1 text", "; Pr\xFC" "fraum\n[database]\n" + url, 1, "not UTF-8"},
        {"overlong UTF-8", "[database]\n; \xC0\xAF\n" + url, 2, "not UTF-8"},
        {"UTF-8 cut short", "[database]\n" + url + "; \xE2\x82", 3, "not UTF-8"},
        {"trailing comma", "[database]\nurl=" + Url + ",\n", 2, "ends with a comma"},
        {"two url lines", "[database]\n" + url + "url=postgresql://seat@other/study\n", 3,
         "a second url (the first is on line 2)"},
        {"two [database] sections", "[database]\n" + url + "[database]\n", 3, "appears twice (first on line 1)"},
        {"unknown key", "[database]\n" + url + "user=seat\n", 3, "\"user\" is not one [database] takes"},
        {"unknown section", "[database]\n" + url + "[display]\nwidth=800\n", 3, "is not one Kestu knows"},
        {"unknown key in [markers]", "[database]\n" + url + "[markers]\neeg=on\n", 4, "not one [markers] takes"},
        {"lsl neither on nor off", "[database]\n" + url + "[markers]\nlsl=yes\n", 4, "it must be on or off"},
        {"line without =", "[database]\n" + url + "postgresql\n", 3, "neither a [section] nor a line key=value"},
        {"section not closed", "[database\n" + url, 1, "has no closing ]"},
        {"a file path", "[database]\nurl=KESTU.MDB\n", 2, "names no server"},
        {"quoted url", "[database]\nurl=\"" + Url + "\"\n", 2, "written in quotes"},
        {"a password in the url", "[database]\nurl=postgresql://seat:secret@lab/study\n", 2, "holds a password"},
        {"a bad port", "[database]\nurl=postgresql://seat@lab:99999/study\n", 2, "port"},
        {"no database name", "[database]\nurl=postgresql://seat@lab\n", 2, "names no database"},
        {"an option not passed on", "[database]\nurl=postgresql://seat@lab/s?host=evil\n", 2, "does not pass on"},
        {"too large", "[database]\n" + url + std::string(70000, ';'), std::nullopt, "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ini = ReadStudyIni(c.text, File);
        ASSERT_FALSE(ini) << "accepted, naming " << ini.value().database.text;
        EXPECT_EQ(ini.fault().file, File);
        EXPECT_EQ(ini.fault().line, c.line);
        EXPECT_NE(ini.fault().message.find(c.reason), std::string::npos) << ini.fault().message;
    }
}

TEST(StudyIniTest, AProblemReadsAsFileLineAndReasonWithoutThePassword)
{
    const auto ini = ReadStudyIni("[database]\n\nurl=postgresql://seat:s3cret@lab/study\n", File);
    ASSERT_FALSE(ini);
    const std::string problem = StudyIniProblem(ini.fault());
    EXPECT_EQ(problem.rfind(File + ":3: ", 0), 0u) << problem;
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    EXPECT_EQ(StudyIniProblem(Fault{"names no database", File}), File + ": names no database");
}

TEST(StudyIniTest, ASeatSectionNamesTheSeatAndTurnsItsReportsOnOrOff)
{
    const auto named = ReadStudyIni("[database]\nurl=" + Url + "\n[seat]\nname = Lab room 2, seat 07\nreport=off\n", File);
    ASSERT_TRUE(named) << StudyIniProblem(named.fault());
    EXPECT_EQ(named.value().seatName, "Lab room 2, seat 07");
    EXPECT_EQ(named.value().seatReports, false);
    const auto plain = ReadStudyIni("[seat]\nreport=on\n[database]\nurl=" + Url + "\n", File);
    ASSERT_TRUE(plain) << StudyIniProblem(plain.fault());
    EXPECT_EQ(plain.value().seatName, std::nullopt);
    EXPECT_EQ(plain.value().seatReports, true);
    EXPECT_EQ(ReadStudyIni("[database]\nurl=" + Url + "\n", File).value().seatReports, std::nullopt);

    const std::string head = "[database]\nurl=" + Url + "\n[seat]\n";
    const std::vector<Refused> cases = {
        {"empty name", head + "name=\n", 4, "1 to 200 bytes"},
        {"long name", head + "name=" + std::string(201, 'x') + "\n", 4, "1 to 200 bytes"},
        {"control character", head + "name=a\x01b\n", 4, "control character"},
        {"two names", head + "name=a\nname=b\n", 5, "named once"},
        {"report yes", head + "report=yes\n", 4, "on or off"},
        {"two reports", head + "report=on\nreport=on\n", 5, "given once"},
        {"unknown key", head + "room=2\n", 4, "not one [seat] takes"},
        {"[Seat]", "[database]\nurl=" + Url + "\n[Seat]\nname=a\n", 3, "must be written [seat]"},
        {"two sections", head + "name=a\n[seat]\n", 5, "appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ini = ReadStudyIni(c.text, File);
        ASSERT_FALSE(ini);
        EXPECT_EQ(ini.fault().line, c.line);
        EXPECT_NE(ini.fault().message.find(c.reason), std::string::npos) << ini.fault().message;
    }
}

}  // namespace
}  // namespace kestu
