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
    EXPECT_EQ(ConnectOptionsText(s), "sslmode=require;connect_timeout=5");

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

}  // namespace
}  // namespace kestu::testing
