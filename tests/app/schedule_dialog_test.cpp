/*
 * Checks that the schedule dialog and `tallyra-cli schedule add` produce the same systemd user
 * timer and service. Places points config, runtime and bus variables at temporary folders. The
 * dialog reads them from this process's environment, and the command line gets its own config
 * folder through CliEnv. The first test compares the two sets of unit files byte for byte. The
 * second saves a schedule, reopens the dialog to read it back with its log status and crontab
 * line, then removes it.
 */
#include "app/schedule/schedule_dialog.h"
#include "app_fixture.h"
#include "cli_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
namespace fs = std::filesystem;

namespace {

// Every unit file of a config folder, by name.
std::map<std::string, Bytes> UnitFiles(const fs::path &config)
{
    std::map<std::string, Bytes> files;
    std::error_code ec;
    // With the error code, a missing folder leaves the map empty instead of throwing, so the size
    // checks below report it.
    for (const auto &entry : fs::directory_iterator(config / "systemd" / "user", ec))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return files;
}

// This process and the command line it starts: their own unit folders, no user manager (no
// bus), the same language.
struct Places
{
    TempDir root;
    fs::path cliConfig = root.Path() / "cli";
    fs::path windowConfig = root.Path() / "window";
    fs::path runtime = root.Path() / "runtime";

    Places()
    {
        fs::create_directories(runtime);
        // Set before any dialog is built, so the dialog writes its units under windowConfig.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(windowConfig.string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
        // The runtime folder is created empty and nothing listens at this path.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
            QByteArray::fromStdString("unix:path=" + (runtime / "bus").string()));
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared to make LANG
        // decide.
        qputenv("LANG", "zh_CN.UTF-8");
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
    }

    std::map<std::string, std::string> CliEnv() const
    {
        // Same runtime, bus and language as this process; only the config folder differs.
        return {{"XDG_CONFIG_HOME", cliConfig.string()}, {"XDG_RUNTIME_DIR", runtime.string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "bus").string()},
            {"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    }
};

std::string CliProgram()
{
    // canonical throws if the built binary is absent.
    return fs::canonical(TALLYRA_CLI_PATH).string();
}

} // namespace

class ScheduleDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void writesTheSameUnitFilesAsTheCommandLine_data();
    void writesTheSameUnitFilesAsTheCommandLine();
    void showsTheScheduleAndRemovesIt();
};

void ScheduleDialogTest::writesTheSameUnitFilesAsTheCommandLine_data()
{
    QTest::addColumn<QString>("market"); // empty: the friend links
    QTest::addColumn<bool>("weekly");
    QTest::newRow("taobao weekly") << "taobao" << true;
    QTest::newRow("paipai daily") << "paipai" << false;
    QTest::newRow("links daily") << "" << false;
}

// The dialog's form and the command line's words for the same schedule: byte for byte the
// same timer and service.
void ScheduleDialogTest::writesTheSameUnitFilesAsTheCommandLine()
{
    QFETCH(QString, market);
    QFETCH(bool, weekly);
    AppFixture app;
    Places places;
    // Non-ASCII path, a percent escape and an ampersand: both writers must quote these identically
    // for the bytes to match.
    const std::string shop = "http://127.0.0.1:1/shop/我的店?id=1%20&x";
    std::vector<std::string> args {"schedule", "add"};
    if (market.isEmpty())
        args.insert(args.end(), {"links", shop, "--alert-lost", "--notify"});
    else
        args.insert(args.end(),
            {"rank", market.toStdString(), "--pages", "3", "--sort", "销量", "--alert-drop", "5",
                "--notify"});
    args.insert(args.end(), {"--at", "07:05"});
    if (weekly)
        args.insert(args.end(), {"--weekly", "thu"});
    // The command line runs in the fixture's folder with its own environment.
    const CliProcess::Result r = RunCli(args, app.Dir(), places.CliEnv());
    QCOMPARE(r.status, 0);

    ScheduleDialog dialog(
        {market.toStdString(), market.isEmpty() ? shop : "", "默认"}, CliProgram());
    dialog.Time()->setTime(QTime(7, 5));
    // Weekly keeps only day 4, matching `--weekly thu`; daily checks all seven.
    for (int d = 1; d <= 7; ++d)
        dialog.Day(d)->setChecked(!weekly || d == 4);
    dialog.Pages()->setValue(3);
    dialog.Sort()->setCurrentText(QString::fromUtf8("销量"));
    dialog.Alert()->setChecked(true);
    dialog.Drop()->setValue(5);
    dialog.Notify()->setChecked(true);
    QVERIFY2(dialog.Save(), qPrintable(dialog.Status()->text()));

    const auto cli = UnitFiles(places.cliConfig);
    // One timer and one service.
    QCOMPARE(cli.size(), size_t(2));
    const auto window = UnitFiles(places.windowConfig);
    QCOMPARE(window.size(), size_t(2));
    for (const auto &[name, bytes] : cli) {
        QVERIFY2(window.contains(name), name.c_str());
        QCOMPARE(window.at(name), bytes);
    }
    const Bytes &timer = std::ranges::find_if(cli, [](const auto &file) {
        return file.first.ends_with(".timer");
    })->second;
    // A daily schedule must not carry the Thursday calendar line.
    QCOMPARE(timer.find("OnCalendar=Thu *-*-* 07:05:00\n") != std::string::npos, weekly);
}

// Opened again, the dialog shows the saved schedule in its form, when it runs next, and
// without a user manager the crontab line; removing it removes its files.
void ScheduleDialogTest::showsTheScheduleAndRemovesIt()
{
    AppFixture app;
    Places places;
    {
        ScheduleDialog first({"paipai", "", "人气"}, CliProgram());
        QCOMPARE(first.Sort()->currentText(), QString::fromUtf8("人气"));
        // Nothing is saved yet, so there is nothing to remove.
        QVERIFY(!first.RemoveButton()->isEnabled());
        first.Time()->setTime(QTime(21, 40));
        // Unchecking days 6 and 7 leaves 1 to 5, which is what the summary and crontab checks
        // below expect.
        first.Day(6)->setChecked(false);
        first.Day(7)->setChecked(false);
        first.Pages()->setValue(4);
        QVERIFY(first.Save());
    }
    // An end line with exit status 3 should make the summary say the last run did not end
    // normally.
    app.Write("tallyra-cli.log",
        "=== 2026-12-11 21:40:00 开始：tallyra-cli rank paipai --pages 4 --sort '人气' ===\n"
        "=== 2026-12-11 21:40:09 结束，退出状态 3：有行未检测 ===\n");
    // Opened with 默认, yet 人气 is expected: the saved schedule overrides the sort passed in.
    ScheduleDialog again({"paipai", "", "默认"}, CliProgram());
    QCOMPARE(again.Time()->time(), QTime(21, 40));
    QVERIFY(again.Day(5)->isChecked());
    QVERIFY(!again.Day(6)->isChecked());
    QCOMPARE(again.Pages()->value(), 4);
    QCOMPARE(again.Sort()->currentText(), QString::fromUtf8("人气"));
    const QString shown = again.Current()->text();
    QVERIFY2(shown.contains(QString::fromUtf8("每周一、周二、周三、周四、周五 21:40")),
        qPrintable(shown));
    QVERIFY2(shown.contains(QString::fromUtf8("没有正常结束")), qPrintable(shown));
    // Only the year prefix is checked, since the next run depends on the current time.
    QVERIFY(shown.contains(QString::fromUtf8("下次运行：20")));
    // Minute 40, hour 21, weekdays 1 to 5.
    QVERIFY(again.CrontabLine()->text().startsWith(QStringLiteral("40 21 * * 1,2,3,4,5 cd ")));
    QVERIFY(again.RemoveButton()->isEnabled());
    QVERIFY(again.Remove());
    // Removal deletes both unit files from the window's folder.
    QVERIFY(UnitFiles(places.windowConfig).empty());
}

TALLYRA_APP_TEST_MAIN(ScheduleDialogTest)
#include "schedule_dialog_test.moc"
