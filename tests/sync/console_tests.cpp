/*
 * GUI tests of the update console TfmConsole and its progress bar TConsoleProgressBar, run in one
 * QApplication for the whole program. Each console test builds a console whose rsync is the
 * scripted child and whose parameters are the script steps, runs it, and spins the event loop
 * until the console's close callback has fired. Modal windows the console opens are answered by
 * polling timers from AnswerNextModal. The tests check the label and progress shown, the text of
 * the failure report, and whether the console is already freed when the callback runs. The bar
 * tests compare busy frames with the style's own drawing and check which bars the shared clock
 * moves.
 */
#include "SyncTestApp.h"
#include "frmConsole.h"
#include "frmMessage.h"

#include "Exception.h"
#include "QtTranslation.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextCursor>
#include <memory>
#include <set>

namespace {

// Creates the QApplication that widgets need. argc and argv are members because QApplication
// requires them to stay valid for its whole lifetime.
class TGuiApp : public ::testing::Environment {
public:
    void SetUp() override { FApp = new QApplication(FArgc, FArgv); }
    void TearDown() override { delete FApp; }

private:
    int FArgc = 1;
    char FName[8] = "tests";
    char* FArgv[2] = {FName, nullptr};
    QApplication* FApp = nullptr;
};
::testing::Environment* const GuiApp = ::testing::AddGlobalTestEnvironment(new TGuiApp);

// Answers the next modal window that opens (message or question) with what answer decides.
void AnswerNextModal(std::function<void(QWidget*)> answer) {
    // A heap timer polls every 20 ms for an active modal widget, then stops and frees itself
    // before calling answer, so it answers only one modal. Because a modal's own event loop still
    // runs timers, this fires while the code that opened the modal is blocked in it.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start(20);
}

// Set ORVELAN_SCREENSHOTS to a folder to keep pictures of what the tests show.
void SavePicture(const QImage& shot, const QString& name) {
    // Without the variable, no picture is written.
    if (const QString folder = qEnvironmentVariable("ORVELAN_SCREENSHOTS"); !folder.isEmpty()) {
        EXPECT_TRUE(shot.save(folder + "/" + name));
    }
}

class ConsoleTest : public ::testing::Test {
protected:
    // A console as the launcher sets one up, with the scripted child in place of rsync.
    QPointer<TfmConsole> Make(const QStringList& steps) {
        // Created with new and not owned by the fixture: the tests expect the console to free
        // itself when it closes, which the QPointer Console reveals by becoming null.
        auto* console = new TfmConsole;
        console->SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        console->SetRsync_parameters(steps.join(' '));
        console->SetBaseSource("u@h::m/");
        console->SetApplicationDirectory("App/");
        console->SetDestination(Dir.path());
        Console = console;
        // Counts callbacks and notes whether Console was already null, meaning the console was
        // freed before its callback ran.
        console->SetMyOnClose([this] {
            ++Calls;
            FreedBeforeCallback = Console.isNull();
        });
        return console;
    }

    struct TReport {
        QString Text;
        QImage Picture;
    };
    // Answers the failure report the run ends with, keeping its text and its picture once its layout has run.
    void TakeReport(TReport& report) {
        // The answer is written through a shared_ptr that the lambda owns, and is copied into
        // report once the run has ended.
        auto taken = std::make_shared<TReport>();
        AnswerNextModal([taken](QWidget* modal) {
            auto* message = qobject_cast<TfmMessage*>(modal);
            ASSERT_NE(message, nullptr);
            taken->Text = message->edMessage()->toPlainText();
            // Lets the message lay itself out before the grab, so the picture shows its final
            // layout.
            QCoreApplication::processEvents();
            taken->Picture = message->grab().toImage();
            message->btOK()->click();
        });
        // The report is answered during this spin; the end of the run then closes the console and
        // fires the callback.
        ASSERT_TRUE(SpinUntil([&] { return Calls > 0; }));
        report = *taken;
    }

    QTemporaryDir Dir;
    QPointer<TfmConsole> Console;
    int Calls = 0;
    bool FreedBeforeCallback = false;
};

TEST_F(ConsoleTest, CleanRunShowsProgressThenClosesFreesAndCallsBack) {
    QString shownText;
    int shownValue = -1;
    QPointer<TfmConsole> c =
        Make({Emit("out", "a.txt\n  100  37%\n"), "sleep:200", Emit("out", "done 100%\n")});
    c->Run();
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(c->windowTitle(), QString::fromUtf8("Ažuriranje aplikacije"));
    // Captures the bar while it shows 37. c is checked first because it becomes null once the
    // console is freed, which can happen before the loop ends.
    ASSERT_TRUE(SpinUntil([&] {
        if (c && c->Progress()->value() == 37) {
            shownText = c->Progress()->text();
            shownValue = c->Progress()->value();
        }
        return Calls > 0;
    }));
    EXPECT_EQ(shownValue, 37);
    EXPECT_EQ(shownText, "37 %");
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(FreedBeforeCallback);
    // A later pass of events must not fire the callback a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 1);
}

TEST_F(ConsoleTest, FailureReportIsShownBeforeTheConsoleCloses) {
    QString report;
    bool consoleOpenDuringReport = false;
    // Run returns without waiting for the child, so the report opens later in the event loop and
    // can still be answered after this line.
    Make({Emit("err", "@ERROR: auth failed on module m\n"), "exit:5"})->Run();
    AnswerNextModal([&](QWidget* modal) {
        auto* message = qobject_cast<TfmMessage*>(modal);
        ASSERT_NE(message, nullptr);
        report = message->edMessage()->toPlainText();
        // The report must open while the console is still visible; the console closes only after
        // the report.
        consoleOpenDuringReport = Console && Console->isVisible();
        message->btOK()->click();
    });
    ASSERT_TRUE(SpinUntil([&] { return Calls > 0; }));
    // The decoded lines come first: the heading, the auth failure, the meaning of exit code 5 and
    // advice. After a blank line come the raw stderr and a final blank line.
    EXPECT_EQ(report, QString::fromUtf8("Ažuriranje nije uspjelo\nNije uspjela prijava na modul \"m\"\n"
                                        "RSync je završio s greškom 5: greška pri pokretanju komunikacije s "
                                        "poslužiteljem\nJavite administratoru da provjeri korisničko ime i "
                                        "lozinku za rsync.\n\n@ERROR: auth failed on module m\n\n"));
    EXPECT_TRUE(consoleOpenDuringReport);
    EXPECT_TRUE(FreedBeforeCallback);
    EXPECT_EQ(Calls, 1);
}

TEST_F(ConsoleTest, FailureReportExplainsAnExitCodeThatNoErrorLineExplains) {
    Make({Emit("err",
               "rsync: connection unexpectedly closed (0 bytes received so far) [Receiver]\n"
               "rsync error: error in rsync protocol data stream (code 12) at io.c(232) [Receiver=3.2.7]\n"),
          "exit:12"})
        ->Run();
    TReport report;
    ASSERT_NO_FATAL_FAILURE(TakeReport(report));
    EXPECT_EQ(report.Text,
              QString::fromUtf8("Ažuriranje nije uspjelo\n"
                                "RSync je završio s greškom 12: greška u toku podataka protokola\n\n"
                                "rsync: connection unexpectedly closed (0 bytes received so far) [Receiver]\n"
                                "rsync error: error in rsync protocol data stream (code 12) at io.c(232) "
                                "[Receiver=3.2.7]\n\n"));
    ASSERT_FALSE(report.Picture.isNull());
    SavePicture(report.Picture, "update-undecoded-report.png");
}

TEST_F(ConsoleTest, LongRunKeepsItsBoundAndItsReportShowsBothEnds) {
    // Prints 10,500 lines to stdout and 1,500 to stderr, then exits with 23.
    Make({"lines:10500", "errlines:1500", "exit:23"})->Run();
    qsizetype kept = -1;
    qsizetype dropped = -1;
    QString text;
    QImage picture;
    AnswerNextModal([&](QWidget* modal) {
        auto* message = qobject_cast<TfmMessage*>(modal);
        ASSERT_NE(message, nullptr);
        ASSERT_FALSE(Console.isNull()) << "the console stays while its report is open";
        // Read while the report is open, because the console still exists at that moment.
        kept = Console->Session().ConsoleOutput().Count();
        dropped = Console->Session().ConsoleOutput().Dropped();
        text = message->edMessage()->toPlainText();
        // The picture shows where the report leaves lines out.
        QCoreApplication::processEvents();
        QPlainTextEdit* edit = message->edMessage();
        // Moves the cursor to the omission marker and centres it, so the saved picture shows the
        // gap.
        edit->find(QString::fromUtf8("izostavljeno"));
        QTextCursor at = edit->textCursor();
        at.clearSelection();
        edit->setTextCursor(at);
        edit->centerCursor();
        QCoreApplication::processEvents();
        picture = message->grab().toImage();
        message->btOK()->click();
    });
    ASSERT_TRUE(SpinUntil([&] { return Calls > 0; }));
    // Each stream ends on a new, empty line, as a terminal's cursor does: 10,501 lines and 1,501.
    EXPECT_EQ(kept, 10000);
    // Kept plus dropped is 10,000 + 501 = 10,501, the stdout line count with its final empty line.
    EXPECT_EQ(dropped, 501);
    QString ends = QString::fromUtf8("\n\nerror 0\n");
    EXPECT_TRUE(text.contains(ends)) << text.left(400).toStdString();
    // The report keeps the first 200 stderr lines (error 0 to 199) and a marker, then the last
    // 200: error 1301 to 1499 and the final empty line. 1,501 − 400 = 1,101 lines are left out.
    ends = QString::fromUtf8("\nerror 199\n… izostavljeno redaka: 1101 …\n");
    for (int k = 1301; k < 1500; ++k)
        ends += QStringLiteral("error %1\n").arg(k);
    EXPECT_TRUE(text.endsWith(ends + "\n")) << text.right(400).toStdString();
    // Newlines: 3 before the first error line, 200 for the kept start, 1 for the marker and 200
    // for the kept end.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 3 + 200 + 1 + 200);
    ASSERT_FALSE(picture.isNull());
    SavePicture(picture, "update-long-report.png");
}

TEST_F(ConsoleTest, CloseAsksAndOnlyYesStopsRsync) {
    QPointer<TfmConsole> c = Make({Emit("out", "working\n"), "wait"});
    c->Run();
    // Waits until the label shows the child's output line.
    ASSERT_TRUE(SpinUntil([&] { return c->lbLabela()->text() == "working"; }));
    EXPECT_EQ(c->lbLabela()->toolTip(), "working");

    // Qt's own buttons speak Croatian too.
    ASSERT_TRUE(InstallQtTranslation(*qApp))
        << "Qt's Croatian translation (qt6-translations-l10n) is missing";
    QString question;
    QStringList buttons;
    AnswerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        question = box->text();
        buttons = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
        box->button(QMessageBox::No)->click();
    });
    // close() returns only after the modal question is answered; No leaves rsync running and the
    // console open.
    c->close();
    EXPECT_EQ(question, QString::fromUtf8("RSync se još izvršava. Zaustaviti?"));
    EXPECT_EQ(buttons, QStringList({"&Da", "&Ne"}));
    QCoreApplication::processEvents();
    ASSERT_FALSE(c.isNull());
    EXPECT_TRUE(c->isVisible());
    EXPECT_TRUE(c->Session().Runner().IsRunning());

    AnswerNextModal(
        [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); });
    // Yes stops rsync; the run then ends, and the console frees itself before calling back.
    c->close();
    ASSERT_TRUE(SpinUntil([&] { return Calls > 0; }));
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(FreedBeforeCallback);
    EXPECT_EQ(Calls, 1);
}

TEST_F(ConsoleTest, DecodedFailureReportEndsItsWordsWithAdvice) {
    struct Case {
        QByteArray stderrText;
        int exitCode;
        QString words;
        QString picture;
    } cases[] = {
        {"rsync: [Receiver] failed to connect to 127.0.0.1 (127.0.0.1): Connection refused (111)\n"
         "rsync error: error in socket IO (code 10) at clientserver.c(165) [Receiver=3.5.0]\n",
         10,
         QString::fromUtf8("Server \"127.0.0.1\" odbija vezu: usluga za ažuriranje na njemu nije pokrenuta\n"
                           "RSync je završio s greškom 10: greška u mrežnoj komunikaciji\n"
                           "Javite administratoru da pokrene uslugu rsync na serveru."),
         "update-failure-report.png"},
        {"rsync: [receiver] mkstemp \"/home/ana/Orvelan/Glavna knjiga/.gk.bin.rB8rgz\" failed: Permission "
         "denied (13)\n",
         23,
         QString::fromUtf8("Nemate pravo pisanja u lokalni direktorij \"/home/ana/Orvelan/Glavna knjiga\"\n"
                           "RSync je završio s greškom 23: djelomičan prijenos zbog greške\n"
                           "Zatražite od administratora pravo pisanja u taj direktorij."),
         "update-no-permission.png"},
        {"", 12,
         QString::fromUtf8("RSync je završio s greškom 12: greška u toku podataka protokola\n"
                           "Pokušajte ponovno; ako se greška ponovi, javite administratoru ovu poruku."),
         "update-exit-code.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.toStdString());
        // Each case makes its own console, so the callback count starts again from zero.
        Calls = 0;
        QStringList steps{QStringLiteral("exit:%1").arg(c.exitCode)};
        // A case with empty stderr runs only the exit step, so its report rests on the exit code
        // alone.
        if (!c.stderrText.isEmpty())
            steps.prepend(Emit("err", c.stderrText));
        Make(steps)->Run();
        TReport report;
        ASSERT_NO_FATAL_FAILURE(TakeReport(report));
        // Each report starts with the heading and the case's decoded words, which end with advice,
        // followed by a blank line.
        EXPECT_TRUE(report.Text.startsWith(QString::fromUtf8("Ažuriranje nije uspjelo\n") + c.words + "\n\n"))
            << report.Text.toStdString();
        ASSERT_FALSE(report.Picture.isNull());
        SavePicture(report.Picture, c.picture);
    }
}

TEST_F(ConsoleTest, BusyServerCountsDownAndTheStopQuestionStillStopsIt) {
    QPointer<TfmConsole> c =
        Make({Emit("err", "@ERROR: max connections (4) reached -- try again later\n"), "exit:5"});
    // Should the run end instead of waiting, its report is dismissed, so that the test fails instead of
    // hanging.
    bool reported = false;
    QTimer reports;
    QObject::connect(&reports, &QTimer::timeout, [&] {
        if (auto* message = qobject_cast<TfmMessage*>(QApplication::activeModalWidget())) {
            reported = true;
            message->btOK()->click();
        }
    });
    reports.start(20);
    c->Run();
    const QString prefix = QString::fromUtf8("Server je zauzet — novi pokušaj za ");
    // Ends when the countdown label appears or when a report has been dismissed; the next line
    // tells these two apart.
    ASSERT_TRUE(SpinUntil([&] { return reported || (c && c->lbLabela()->text().startsWith(prefix)); }));
    ASSERT_FALSE(reported) << "the busy server failed the run";
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(Calls, 0);
    SavePicture(c->grab().toImage(), "update-server-busy.png");

    AnswerNextModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Yes)->click();
    });
    // Closing during the countdown still asks the stop question; Yes ends the run, and the console
    // frees itself.
    c->close();
    ASSERT_TRUE(SpinUntil([&] { return Calls > 0; }));
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(Calls, 1);
}

TEST_F(ConsoleTest, StopQuestionGoesAwayWhenRsyncEndsWhileItIsOpen) {
    QPointer<TfmConsole> c = Make({Emit("out", "working\n"), "sleep:500"});
    c->Run();
    ASSERT_TRUE(SpinUntil([&] { return c->lbLabela()->text() == "working"; }));
    QPointer<QMessageBox> question;
    // Only captures the question and does not answer it, so it stays open until the child ends
    // after its 500 ms sleep.
    AnswerNextModal([&](QWidget* modal) { question = qobject_cast<QMessageBox*>(modal); });
    // Should the question stay, it is answered No after a while, so that the test fails instead of hanging.
    bool answeredByTest = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (question) {
            answeredByTest = true;
            question->button(QMessageBox::No)->click();
        }
    });
    guard.start(20000);
    c->close(); // returns once the question has gone
    EXPECT_FALSE(answeredByTest);
    // When rsync ended, the console either freed the question or hid it.
    EXPECT_TRUE(question.isNull() || !question->isVisible());
    ASSERT_TRUE(SpinUntil([&] { return Calls > 0; }));
    EXPECT_TRUE(c.isNull()) << "the run's end went on: the console closed";
    EXPECT_EQ(Calls, 1);
}

TEST_F(ConsoleTest, FailedStartLeavesTheConsoleToTheCaller) {
    QPointer<TfmConsole> c = Make({});
    // Points rsync at a file that does not exist, so that Run throws.
    c->SetRsync_exe(Dir.filePath("missing-rsync"));
    EXPECT_THROW(c->Run(), Exception);
    // After a failed start the console still exists and the caller frees it; no callback follows.
    delete c.data();
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 0);
}

// A busy bar of either kind, as a console shows one before the first figure, with the style given.
template <class TBar> std::unique_ptr<TBar> BusyBar(QStyle* style, const QString& text) {
    auto bar = std::make_unique<TBar>();
    bar->setStyle(style);
    // A fixed width, so that the bars being compared have the same size.
    bar->setFixedWidth(512);
    bar->resize(bar->sizeHint());
    // A range of 0 to 0 puts a QProgressBar into its busy mode.
    bar->setRange(0, 0);
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFormat(text);
    return bar;
}

// The largest difference of one colour channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b) {
    // Walks over a's size, so b must be at least as large as a.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST(ConsoleBarTest, BusyBarLooksAsTheStylesOwnAtItsFirstFrame) {
    // The style draws its first busy frame with the stripes at step 0; the console's bar at step 0 gives
    // the same picture, but for the rounding of a kept frame laid over the background (one level of a
    // channel at the groove's corners).
    for (const char* name : {"Fusion", "Windows"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(name)));
        ASSERT_NE(style, nullptr);
        const QString text = QStringLiteral("Spajanje...");
        const QImage expected = BusyBar<QProgressBar>(style.get(), text)->grab().toImage();
        const auto bar = BusyBar<TConsoleProgressBar>(style.get(), text);
        // Stepping away and back shows that a return to step 0 draws the same picture as the bar's
        // first frame.
        bar->SetBusyStep(5);
        bar->SetBusyStep(0);
        const QImage shown = bar->grab().toImage();
        ASSERT_EQ(shown.size(), expected.size());
        // At most one level in any channel: the rounding the comment above allows.
        EXPECT_LE(LargestDifference(shown, expected), 1);
        SavePicture(shown, QStringLiteral("busy-bar-%1.png").arg(QLatin1String(name)));
    }
}

TEST(ConsoleBarTest, TheSharedClockMovesTheStripesOfShownBusyBarsOnly) {
    const std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto busy = BusyBar<TConsoleProgressBar>(style.get(), QStringLiteral("Spajanje..."));
    const auto hidden = BusyBar<TConsoleProgressBar>(style.get(), QStringLiteral("Spajanje..."));
    const auto figure = BusyBar<TConsoleProgressBar>(style.get(), QStringLiteral("%p %"));
    // One style, three bars: busy and shown, busy but hidden, and a shown bar with a figure.
    busy->SetBusy(true);
    hidden->SetBusy(true);
    figure->SetBusy(false);
    figure->setValue(37);
    busy->show();
    figure->show();
    std::set<int> steps;
    // Waits until the shown busy bar has been seen at 3 different steps, which shows the clock
    // moves it.
    ASSERT_TRUE(SpinUntil([&] {
        steps.insert(busy->BusyStep());
        return steps.size() >= 3;
    }));
    // Neither the hidden bar nor the bar with a figure moved off step 0.
    EXPECT_EQ(hidden->BusyStep(), 0);
    EXPECT_EQ(figure->BusyStep(), 0);
}

TEST(ConsoleBarTest, EachStepOfTheStripesIsItsOwnFrame) {
    const std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto bar = BusyBar<TConsoleProgressBar>(style.get(), QStringLiteral("Spajanje..."));
    std::vector<QImage> frames;
    // Renders each of the BusySteps frames directly, without the clock.
    for (int step = 0; step < TConsoleProgressBar::BusySteps; ++step)
        frames.push_back(bar->BusyFrame(step).toImage());
    // Neighbouring steps must differ, so no step repeats the picture of the one before it.
    for (int step = 1; step < TConsoleProgressBar::BusySteps; ++step)
        EXPECT_NE(frames[step], frames[step - 1]) << step;
    // Rendering a step again gives the same frame.
    EXPECT_EQ(bar->BusyFrame(3).toImage(), frames[3]);
}

} // namespace
