#include <gtest/gtest.h>

#include "data/database_location.h"

namespace kestu::testing {
namespace {

TEST(DatabaseLocation, AFileIsAnyTextThatIsNoServerUrl)
{
    for (const std::string path : {"KESTU.MDB", "/lab/study 2/KESTU.MDB", "postgresql.db", "C:postgresql://x"}) {
        const auto read = ParseDatabaseLocation(path);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_FALSE(read.value().IsServer()) << path;
        EXPECT_EQ(read.value().text, path);
    }
    EXPECT_FALSE(ParseDatabaseLocation("").ok());
}

TEST(DatabaseLocation, AServerUrlIsReadIntoItsParts)
{
    const auto read = ParseDatabaseLocation("postgresql://kestu_seat@lab-server.example.org:6543/study_2026"
                                            "?sslmode=require&connect_timeout=5");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read.value().IsServer());
    const ServerAddress& s = *read.value().server;
    EXPECT_EQ(s.user, "kestu_seat");
    EXPECT_EQ(s.host, "lab-server.example.org");
    EXPECT_EQ(s.port, 6543);
    EXPECT_EQ(s.database, "study_2026");
    EXPECT_EQ(ConnectOptionsText(s), "sslmode='require';connect_timeout='5'");

    const auto plain = ParseDatabaseLocation("postgres://ann@10.0.0.7/kestu");
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain.value().server->port, 5432);
    EXPECT_EQ(ConnectOptionsText(*plain.value().server), "");
}

TEST(DatabaseLocation, AMalformedUrlOrOneWithAPasswordIsRefusedSayingWhy)
{
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://lab/kestu", "names no user"},
        {"postgresql://ann:secret@lab/kestu", "holds a password"},
        {"postgresql://ann@lab", "names no database"},
        {"postgresql://ann@lab:0/kestu", "port that is not a number 1..65535"},
        {"postgresql://ann@lab:54x/kestu", "port that is not a number"},
        {"postgresql://ann@/kestu", "no usable host name"},
        {"postgresql://ann@lab/", "no usable database name"},
        {"postgresql://ann@lab/kestu;drop", "no usable database name"},
        {"postgresql://ann@lab/kestu?password=x", "does not pass on: \"password\""},
        {"postgresql://ann@lab/kestu?sslmode", "option without a value"},
        {"postgresql://ann@lab/kestu?sslmode=re quire", "unusable value"},
    };
    for (const auto& [url, why] : cases) {
        const auto read = ParseDatabaseLocation(url);
        ASSERT_FALSE(read.ok()) << url;
        EXPECT_NE(read.error().find(why), std::string::npos) << read.error();
        EXPECT_EQ(read.error().find("secret"), std::string::npos) << "a password is never repeated";
    }
}

TEST(DatabaseLocation, NothingOfAPasswordIsEverShownWhateverItHolds)
{
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://seat:p@ss@lab/kestu", "p@ss"},
        {"postgresql://seat:s3cr/et@lab/kestu", "s3cr/et"},
        {"postgresql://seat:a:b@c@lab:5432/kestu", "a:b@c"},
        {"postgresql://seat:hunter2", "hunter2"},
        {"postgresql://seat@lab/kestu?password=hunter2&sslmode=require", "hunter2"},
        {"postgresql://seat@lab/kestu?sslmode=require&PASSWORD=hunter2", "hunter2"},
    };
    for (const auto& [url, password] : cases) {
        const auto read = ParseDatabaseLocation(url);
        ASSERT_FALSE(read.ok()) << url;
        EXPECT_EQ(read.error().find(password), std::string::npos) << read.error();
        const std::string shown = ShownLocation(url);
        EXPECT_NE(read.error().find(shown), std::string::npos) << read.error();
        for (std::size_t cut = 3; cut < password.size(); ++cut)
            EXPECT_EQ(shown.find(password.substr(password.size() - cut)), std::string::npos)
                << shown << ": the end of the password shows";
    }
    EXPECT_EQ(ShownLocation("postgresql://seat@lab:6543/kestu"), "postgresql://seat@lab:6543/kestu")
        << "a port is no password";
}

TEST(DatabaseLocation, EveryValueIsQuotedByLibpqsRulesSoNoneAddsASetting)
{
    EXPECT_EQ(LibpqQuoted("lab"), "'lab'");
    EXPECT_EQ(LibpqQuoted(""), "''");
    EXPECT_EQ(LibpqQuoted("pc dbname=study3"), "'pc dbname=study3'");
    EXPECT_EQ(LibpqQuoted("it's"), "'it\\'s'");
    EXPECT_EQ(LibpqQuoted("a\\' dbname=x"), "'a\\\\\\' dbname=x'");
    EXPECT_EQ(LibpqOptionsText({{"application_name", "kestu@pc dbname=study3"}, {"connect_timeout", "5"}}),
              "application_name='kestu@pc dbname=study3';connect_timeout='5'");
}

}  // namespace
}  // namespace kestu::testing
