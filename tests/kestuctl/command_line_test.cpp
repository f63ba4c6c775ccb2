// What every command shares: the command line, messages, file names, output
// files and the standard output; and the programs as built.
#include "ctl_fixture.h"
#include "trials/failing_sink.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <filesystem>

#include "kestuctl/commands.h"
#include "analysis/logged_trial.h"

namespace kestu::ctl::testing {
namespace {

namespace fs = std::filesystem;

using CommandLineTest = CtlTest;

TEST_F(CommandLineTest, EveryCommandHasHelpWithAnExampleAndAWrongCommandLineExitsWithTwoSayingWhy)
{
    const std::string list = Ok({"--help"});
    EXPECT_EQ(Run({}).status, ExitUsage);
    for (const Command* command : AllCommands()) {
        EXPECT_TRUE(Has(list, "  " + command->name + " "));
        const std::string help = Ok({command->name, "--help"});
        EXPECT_EQ(help.rfind("usage: kestuctl " + command->name, 0), 0u) << help;
        const auto example = help.find("Example:\n");
        ASSERT_NE(example, std::string::npos) << command->name;
        EXPECT_NE(help.find("  kestuctl " + command->name + " ", example), std::string::npos) << command->name;
        EXPECT_EQ(Ok({"help", command->name}), help);
    }

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"frobnicate"}, "no command named \"frobnicate\""},
        {{"replay", db_}, "missing LOGFILE"},
        {{"import-scenario"}, "missing DB"},
        {{"init", "a.mdb", "b.mdb"}, "unexpected argument \"b.mdb\""},
        {{"export", db_, "--colour"}, "unknown option --colour"},
        {{"export", db_, "--out"}, "--out needs a value"},
        {{"export", db_, "--out", "a", "--out", "b"}, "--out is given twice"},
        {{"replay", db_, "x.1", "--json=yes"}, "--json takes no value"},
        {{"export", db_, "--table", "answers"}, "--table is \"participants\" or \"experiments\""},
        {{"baseline", db_}, "missing --trials N"},
        {{"baseline", db_, "--trials", "0"}, "--trials is a whole number"},
        {{"baseline", db_, "--trials", "5", "--jobs", "0"}, "--jobs is a whole number"},
        {{"baseline", db_, "--trials", "5", "--seed", "-3"}, "--seed is a whole number"},
        {{"rescore", db_, "p1", "2", "--all"}, "either TRIAL or --all"},
        {{"rescore", db_, "p1", "two"}, "TRIAL is a trial number"},
        {{"plot", "p1.1"}, "missing --png FILE"},
    };
    for (const auto& [args, message] : cases) {
        const CommandResult result = Run(args);
        EXPECT_EQ(result.status, ExitUsage) << message;
        EXPECT_TRUE(Has(result.err, message));
        EXPECT_TRUE(result.out.empty()) << message;
    }
}

// A NUL, a carriage return or a byte-order mark quoted from a file or an argument is shown escaped.
TEST_F(CommandLineTest, MessagesEscapeControlBytesAndNamesThatAreNotUtf8AreWrittenAsTheirBytesOrForADatabaseRefused)
{
    using namespace std::string_literals;
    const std::string odd = "\0\r\xEF\xBB\xBF"s, shown = "\\x00\\x0D\\xEF\\xBB\\xBF";
    WriteFile(Path("odd.1"), "0,0,\"ON" + odd + "\",3\r\n");
    const std::string scenario = Path("scenario");
    Ok({"export-scenario", db_, scenario});
    WriteFile(scenario + "/deadline.csv", "TankNum,Hr,Min,ExpectAmt\r\n1,2,\"" + odd + "\",3\r\n");
    const std::vector<std::tuple<std::vector<std::string>, int, std::string>> cases = {
        {{"log2csv", Path("odd.1")}, ExitFailure, "field 3 (kind): \"ON" + shown + "\" is none of"},
        {{"import-scenario", db_, scenario}, ExitFailure, "column \"Min\": \"" + shown + "\" is not a number"},
        {{"export", db_, "--table", "x" + odd}, ExitUsage, "not \"x" + shown + "\""},
        {{"rescore", db_, "p" + odd}, ExitFailure, "User ID \"p" + shown + "\""},
    };
    for (const auto& [args, status, message] : cases) {
        const CommandResult result = Run(args);
        EXPECT_EQ(result.status, status) << args.front();
        EXPECT_TRUE(Has(result.err, message));
        EXPECT_TRUE(std::all_of(result.err.begin(), result.err.end(), [](unsigned char b) { return b == '\n' || b >= 0x20; }));
        EXPECT_EQ(result.err.find("\xEF\xBB\xBF"), std::string::npos) << args.front();
    }

    // "\xFF" is never UTF-8; decoded as text it becomes U+FFFD, EF BF BD.
    const std::string notUtf8 = "\xFF", replacement = "\xEF\xBF\xBD";
    RecordTrial("p1", 1, 6);
    const std::string folder = Path("scenario" + notUtf8);
    const std::vector<std::pair<std::vector<std::string>, std::string>> written = {
        {{"log2csv", Path("p1.1"), "--out", Path("log" + notUtf8 + ".csv")}, Path("log" + notUtf8 + ".csv")},
        {{"export", db_, "--out", Path("exp" + notUtf8 + ".csv")}, Path("exp" + notUtf8 + ".csv")},
        {{"plot", Path("p1.1"), "--png", Path("chart" + notUtf8 + ".png")}, Path("chart" + notUtf8 + ".png")},
        {{"export-scenario", db_, folder}, folder + "/deadline.csv"},
        {{"import-scenario", db_, folder}, folder + "/deadline.csv"},  // reads back from the same folder
    };
    for (const auto& [args, file] : written) {
        Ok(args);
        EXPECT_TRUE(fs::is_regular_file(file)) << args.front();
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path().toStdString())) {
        EXPECT_EQ(entry.path().string().find(replacement), std::string::npos) << "a name was decoded on its way";
    }

    const std::string oddDb = Path("k" + notUtf8 + ".mdb");
    fs::copy_file(db_, oddDb);
    // What the name would turn into as text: opening this file instead would look like success.
    fs::copy_file(db_, Path("k" + replacement + ".mdb"));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"export", oddDb}, {"export-scenario", oddDb, Path("new")}, {"replay", oddDb, Path("p1.1")}, {"rescore", oddDb, "p1"},
             {"baseline", oddDb, "--trials", "1"}, {"plot", Path("p1.1"), "--png", Path("new.png"), "--db", oddDb},
             {"init", Path("new" + notUtf8 + ".mdb")}}) {
        ExpectFails(args, (args.front() == "init" ? "new" : "k") + std::string("\\xFF.mdb: the path is not valid UTF-8"));
    }
    for (const char* made : {"new\xFF.mdb", "new\xEF\xBF\xBD.mdb", "new.png", "new"}) EXPECT_FALSE(fs::exists(Path(made))) << made;
    fs::remove_all(dir_.path().toStdString());  // QTemporaryDir cannot remove names that are not UTF-8
}

// kestu-demo and kestuctl as built, in the folder of the tests.
CommandResult Start(const QString& program, const std::vector<std::string>& args, const QString& standardOutput = {})
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationDirPath() + "/" + program);
    for (const std::string& arg : args) process.setArguments(process.arguments() << Q(arg));
    if (!standardOutput.isEmpty()) process.setStandardOutputFile(standardOutput);
    process.start();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return {};
    return {process.exitCode(), process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

TEST_F(CommandLineTest, TheProgramsAsBuiltRefuseWrongCommandLinesAndSayWhatTheyCannotWrite)
{
    const QString bin = QCoreApplication::applicationDirPath();
    if (!QFileInfo(bin + "/kestu-demo").isExecutable() || !QFileInfo(bin + "/kestuctl").isExecutable()) GTEST_SKIP();
    const std::string logs = Path("logs"), log = Path("logs/demo.1");
    ASSERT_TRUE(QDir().mkpath(Q(logs)));
    WriteFile(log, "the last demo's log");
    const std::vector<std::tuple<std::vector<std::string>, int, std::string>> cases = {
        {{"--out", logs, "--seed", "abc"}, 2, "kestu-demo: --seed is a whole number"},
        {{"--out", logs, "--seed", "-1"}, 2, "not \"-1\""},
        {{"--out", logs, "--seed"}, 2, "--seed needs a value"},
        {{"--out", logs, "--colour", "red"}, 2, "unknown argument \"--colour\""},
        {{"--out", logs, "--help"}, 0, "usage: kestu-demo [--db FILE] [--out DIR] [--seed N]"},  // on the standard output
        {{"--out", Path("no/such/folder"), "--seed", "3"}, 1,
         Path("no/such/folder/demo.1") + ": cannot be written (No such file or directory)"},
    };
    for (auto [args, status, says] : cases) {
        args.insert(args.begin(), {"--db", db_});
        const CommandResult result = Start("kestu-demo", args);
        EXPECT_EQ(result.status, status) << says << "\n" << result.err;
        EXPECT_TRUE(Has(status == 0 ? result.out : result.err, says));
        EXPECT_EQ(ReadFile(log), "the last demo's log") << "no trial was to run: " << says;
    }
    const CommandResult ran = Start("kestu-demo", {"--db", db_, "--out", logs, "--seed", "3"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(Has(ran.out, "trial log: " + log));
    const auto text = analysis::ReadTrialLog(log);
    ASSERT_TRUE(text) << text.error();
    const auto records = analysis::ReadLoggedTrial(text.value());
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(records.value().back().Kind, LogKind::Stop);
    // Without --out a demo writes nothing, beside the study or the program.
    const auto files = [&] { return FilesInFolder().size() + QDir(bin).entryList(QDir::Files).size(); };
    const auto before = files();
    const CommandResult unkept = Start("kestu-demo", {"--db", db_, "--seed", "4"});
    ASSERT_EQ(unkept.status, 0) << unkept.err;
    EXPECT_TRUE(Has(unkept.out, "trial log: not kept"));
    EXPECT_EQ(files(), before);

    const CommandResult full = Start("kestuctl", {"export", db_}, QStringLiteral("/dev/full"));
    EXPECT_EQ(full.status, ExitFailure);
    EXPECT_TRUE(Has(full.err, "kestuctl export: cannot write to the standard output"));
}

// The Nth file a command writes fails at its first write, as on a full disk.
SinkWrapper FailNthFile(int n)
{
    auto files = std::make_shared<int>(0);
    return [files, n](std::unique_ptr<FileSink> inner) -> std::unique_ptr<FileSink> {
        if (++*files != n) return inner;
        return std::make_unique<kestu::testing::FailingSink>(std::move(inner), 1);
    };
}

TEST_F(CommandLineTest, AWriteFailingHalfwayLeavesTheOldFilesAndSaysWhy)
{
    RecordTrial("p1", 1, 5);
    const std::string out = Path("out.csv"), png = Path("chart.png"), scenario = Path("scenario");
    std::filesystem::create_directory(scenario);
    const std::string exogenous = scenario + "/exogenous.csv", deadline = scenario + "/deadline.csv",
                      sorttable = scenario + "/sorttable.csv";
    // The files that keep their old text, the first named as the one that failed.
    const std::vector<std::tuple<std::vector<std::string>, int, std::vector<std::string>>> cases = {
        {{"export", db_, "--out", out}, 1, {out}},
        {{"log2csv", Path("p1.1"), "--out", out}, 1, {out}},
        {{"plot", Path("p1.1"), "--png", png}, 1, {png}},
        // Each file on its own: the first is in place, the one that failed and the rest are not touched.
        {{"export-scenario", db_, scenario}, 2, {deadline, sorttable}},
    };
    for (const auto& [args, failingFile, kept] : cases) {
        SCOPED_TRACE(args.front());
        for (const std::string& file : {out, png, exogenous, deadline, sorttable}) WriteFile(file, "old " + file);
        const QStringList before = FilesInFolder(), beforeScenario = QDir(Q(scenario)).entryList(QDir::Files | QDir::Hidden);
        const CommandResult result = Run(args, FailNthFile(failingFile));
        EXPECT_EQ(result.status, ExitFailure);
        EXPECT_TRUE(Has(result.err, kept.front() + ": cannot be written (No space left on device)"));
        for (const std::string& file : kept) EXPECT_EQ(ReadFile(file), "old " + file);
        EXPECT_EQ(ReadFile(exogenous) == "old " + exogenous, failingFile == 1) << "only a file before the failing one is replaced";
        EXPECT_EQ(FilesInFolder(), before) << "a temporary file was left behind";
        EXPECT_EQ(QDir(Q(scenario)).entryList(QDir::Files | QDir::Hidden), beforeScenario) << "a temporary file was left behind";
        // With room on the disk the same command does replace them.
        Ok(args);
        for (const std::string& file : kept) EXPECT_NE(ReadFile(file), "old " + file);
    }
}

// /dev/full takes no byte: as an output file it is refused and left a device.
TEST_F(CommandLineTest, AFullDeviceAsTheOutputOrTheStandardOutputIsAFailure)
{
    struct stat before {};
    if (::stat("/dev/full", &before) != 0) GTEST_SKIP() << "no /dev/full here";
    RecordTrial("p1", 1, 5);
    ExpectFails({"export", db_, "--out", "/dev/full"}, "/dev/full: cannot be written (");
    ExpectFails({"log2csv", Path("p1.1"), "--out", "/dev/full"}, "/dev/full: cannot be written (");
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode) && after.st_rdev == before.st_rdev);

    // Results written through the output writer, a report written directly, and the help.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", db_}, {"replay", db_, Path("p1.1")}, {"--help"}}) {
        std::ofstream full("/dev/full", std::ios::binary);
        std::ostringstream err;
        EXPECT_EQ(RunCommand(args, full, err), ExitFailure) << args.front();
        EXPECT_TRUE(Has(err.str(), "cannot write to the standard output"));
    }
}

// Runs the test's commands from another current folder, and goes back.
class InFolder {
public:
    explicit InFolder(const QString& folder) : before_(QDir::currentPath()) { EXPECT_TRUE(QDir::setCurrent(folder)); }
    ~InFolder() { QDir::setCurrent(before_); }

private:
    QString before_;
};

TEST_F(CommandLineTest, OutDashMeansTheStandardOutputForEveryCommandThatTakesOutAndTheHelpSaysSo)
{
    RecordTrial("p1", 1, 6);
    const InFolder here(dir_.path());  // where a file named "-" would be made
    const QStringList files = FilesInFolder();
    const std::vector<std::vector<std::string>> commands = {
        {"export", db_}, {"export", db_, "--table", "participants"}, {"log2csv", Path("p1.1")},
        {"log2csv", Path("p1.1"), "--every-tick"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const std::string plain = Ok(command);
        ASSERT_FALSE(plain.empty());
        for (const std::vector<std::string>& dash : {std::vector<std::string>{"--out", "-"}, {"--out=-"}}) {
            std::vector<std::string> args = command;
            args.insert(args.end(), dash.begin(), dash.end());
            EXPECT_EQ(Ok(args), plain);
        }
        EXPECT_EQ(FilesInFolder(), files) << "no file \"-\" is written";
        EXPECT_TRUE(Has(Run({command.front(), "--help"}).out, "--out -"));
    }
}

// The database in use is named on standard error, so standard output and the
// files written stay as they were; a password is never shown.
TEST_F(CommandLineTest, EveryCommandThatOpensADatabaseNamesItOnStandardErrorOnly)
{
    RecordTrial("p1", 1, 7);
    const std::string said = "kestuctl: database " + db_ + " (SQLite file)\n";
    const std::vector<std::vector<std::string>> commands = {
        {"export", db_},
        {"export-scenario", db_, Path("scenario")},
        {"import-scenario", db_, Path("scenario")},
        {"fetch-logs", db_, dir_.path().toStdString()},
        {"rescore", db_, "p1"},
        {"run-trial", db_, "p2", "--seed", "3"},
        {"replay", db_, Path("p1.1")},
        {"plot", Path("p1.1"), "--png", Path("p1.png")},
        {"log2csv", Path("p1.1"), "--every-tick"},
        {"baseline", db_, "--trials", "1", "--seed", "2"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        const CommandResult result = Run(command);
        EXPECT_EQ(result.status, ExitOk) << result.err;
        EXPECT_TRUE(Has(result.err, said));
        EXPECT_EQ(result.err.find(said), result.err.rfind(said)) << "said once";
        EXPECT_EQ(result.out.find("kestuctl: database"), std::string::npos);
    }
    // A file named from the current folder is named by its whole path.
    {
        const InFolder here(dir_.path());
        EXPECT_TRUE(Has(Run({"export", "KESTU.MDB"}).err, said));
    }
    // A server by its address; a password given by mistake is never echoed.
    const CommandResult server = Run({"export", "postgresql://seat@127.0.0.1:1/study"});
    EXPECT_EQ(server.status, ExitFailure);
    EXPECT_TRUE(Has(server.err, "kestuctl: database postgresql://seat@127.0.0.1:1/study (server)\n"));
    const CommandResult secret = Run({"export", "postgresql://seat:s3cr3t@127.0.0.1:1/study"});
    EXPECT_EQ(secret.status, ExitFailure);
    EXPECT_EQ(secret.err.find("s3cr3t"), std::string::npos) << secret.err;
    EXPECT_EQ(secret.err.find("kestuctl: database"), std::string::npos) << "a location refused is not announced";
    // Nor is one whose options are refused.
    const CommandResult option = Run({"export", "postgresql://seat@127.0.0.1:1/study?password=s3cr3t"});
    EXPECT_EQ(option.status, ExitFailure);
    EXPECT_EQ(option.err.find("kestuctl: database"), std::string::npos) << option.err;
}

}  // namespace
}  // namespace kestu::ctl::testing
