// The main window offscreen: layout, configuration grid, history and counters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <thread>

#include "service/main/control.hpp"
#include "service/main/view.hpp"
#include "service_support.hpp"
#include "support/failing_writes.hpp"

using namespace service;
using namespace service_test;

namespace {

// Converts through toStdString, which gives UTF-8, so a non-ASCII expectation such as the group
// box title must be written as its UTF-8 bytes, and a failing EXPECT_EQ prints readable text.
std::string Text(const QString& s)
{
    return s.toStdString();
}

// A key typed by the operator.
void TypeKey(QWidget* ATarget, int AKey, const char* AText)
{
    // Press and release carry the same text. sendEvent delivers each one synchronously, so the
    // widget has handled the key before TypeKey returns and the caller can check the effect
    // without running the event loop.
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, QString::fromLatin1(AText));
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, QString::fromLatin1(AText));
    QCoreApplication::sendEvent(ATarget, &press);
    QCoreApplication::sendEvent(ATarget, &release);
}

// The window shows the process-wide history and counters, and starts the one server.
class MainView : public TRestoresService {};

} // namespace

// Geometry is pinned in pixels at the 1008 x 571 size the constructor gives the window. Children
// are looked up by object name, so renaming a widget fails this test just as moving it does.
TEST_F(MainView, LayoutTextsNamesAndSizes)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    EXPECT_EQ(Text(view.windowTitle()), "Servidor Mirovandel 3.0 - Drelmont | Firedac | Post - Vosk");
    EXPECT_EQ(view.width(), 1008);
    EXPECT_EQ(view.height(), 571);
    // Geometry is read only after show(), in the state the operator sees.
    view.show();

    struct Element {
        const char* name;
        QRect geometry;
    };
    // Rectangles are relative to each widget's parent. Inside Panel2 the pieces stack from the
    // top: the grid takes 0 to 80, GroupBox3 takes 80 to 416, Edit1 starts at 416, Edit2 at 440
    // (24 lower), and Bevel1 runs from 466 to 482, which is Panel2's full height.
    const Element elements[] = {
        {"Panel1", {0, 0, 1008, 41}},        {"Panel3", {0, 530, 1008, 41}}, {"btnPower", {862, 5, 142, 30}},
        {"btnSaveConfig", {661, 5, 75, 30}}, {"Panel2", {0, 47, 1008, 482}}, {"ValueListEditor1", {0, 0, 1008, 80}},
        {"GroupBox3", {0, 80, 1008, 336}},   {"Edit1", {160, 416, 121, 21}}, {"Edit2", {160, 440, 121, 21}},
        {"Bevel1", {0, 466, 1008, 16}},
    };
    for (const auto& e : elements) {
        SCOPED_TRACE(e.name);
        // ASSERT_NE ends the test on a missing name before the null widget is dereferenced, and
        // SCOPED_TRACE tags the failure with that name.
        auto* w = view.findChild<QWidget*>(e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), e.geometry);
    }
    // Each label sits 3 pixels below the top of the counter beside it: 419 against 416, and 443
    // against 440.
    EXPECT_EQ(view.Label1->pos(), QPoint(4, 419));
    EXPECT_EQ(view.Label2->pos(), QPoint(4, 443));
    // The name lookup must return the same pointer as the public member, so both refer to one
    // widget.
    EXPECT_EQ(view.findChild<QPlainTextEdit*>("MemoHistorico"), view.MemoHistorico);
    EXPECT_EQ(view.MemoHistorico->parentWidget(), view.GroupBox3);

    EXPECT_EQ(Text(view.Panel1->text()), "Server");
    EXPECT_EQ(Text(view.btnPower->text()), "Start");
    EXPECT_EQ(Text(view.btnSaveConfig->text()), "Save Config");
    EXPECT_EQ(Text(view.GroupBox3->title()), "Hist\xC3\xB3rico");
    EXPECT_EQ(Text(view.Label1->text()), "Total de Resquests resolvidos:");
    EXPECT_EQ(Text(view.Label2->text()), "Total de Resquests 404:");
    EXPECT_EQ(Text(view.MemoHistorico->toPlainText()), "MemoOK");
    EXPECT_EQ(view.MemoHistorico->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(Text(view.Edit1->text()), "Edit1");
    EXPECT_EQ(Text(view.Edit2->text()), "Edit1");

    QTableWidget* grid = view.ValueListEditor1;
    EXPECT_EQ(Text(grid->horizontalHeaderItem(0)->text()), "Key");
    EXPECT_EQ(Text(grid->horizontalHeaderItem(1)->text()), "Value");
    // The two columns add up to 150 + 850 = 1000 pixels, 8 fewer than the grid's 1008 width.
    EXPECT_EQ(grid->columnWidth(0), 150);
    EXPECT_EQ(grid->columnWidth(1), 850);
    EXPECT_EQ(grid->rowHeight(0), 18);

    // Resizing: the power button follows the right edge, Save Config the centre, Panel2 stays.
    view.resize(1208, 671);
    // The window grows by 200 x 100. btnPower moves from x 862 to 1062, the full 200, so it is
    // anchored right. btnSaveConfig moves from 661 to 761, half the growth, so it stays centred.
    // Panel3 moves from y 530 to 630 and widens, and Panel2 keeps 1008 x 482.
    EXPECT_EQ(view.btnPower->geometry(), QRect(1062, 5, 142, 30));
    EXPECT_EQ(view.btnSaveConfig->geometry(), QRect(761, 5, 75, 30));
    EXPECT_EQ(view.Panel3->geometry(), QRect(0, 630, 1208, 41));
    EXPECT_EQ(view.Panel1->geometry(), QRect(0, 0, 1208, 41));
    EXPECT_EQ(view.Panel2->geometry(), QRect(0, 47, 1008, 482));
}

// The window is in Tahoma 8 pt everywhere (Wine's Tahoma on Debian, package fonts-wine), and
// every caption fits its element in that font: none is cut or runs under its neighbour.
TEST_F(MainView, EveryCaptionFitsInTahoma8)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    view.show();
    // findChildren is recursive, so the internal children of the grid and the editors (headers,
    // viewports, scroll bars) must carry the font too.
    for (QWidget* w : view.findChildren<QWidget*>()) {
        SCOPED_TRACE(Text(w->objectName()) + " " + w->metaObject()->className());
        // QFontInfo reports the font actually matched rather than the one requested, so a silently
        // substituted family fails here.
        const QFontInfo info(w->font());
        EXPECT_EQ(Text(info.family()), "Tahoma") << "is fonts-wine installed?";
        EXPECT_EQ(info.pointSize(), 8);
    }

    struct Caption {
        const char* Name;
        QString Text;
        int Room; // pixels its text may take
    };
    // Measures with the window's font, which the loop above has just shown every child uses.
    auto advance = [&](const QString& AText) { return QFontMetrics(view.font()).horizontalAdvance(AText); };
    QStyle* style = view.style();
    // A button caption gets the button width minus the style's margin on both sides and 4 more
    // pixels. For btnPower that is 142 - (2 * margin + 4).
    const int buttonMargin = 2 * style->pixelMetric(QStyle::PM_ButtonMargin) + 4;
    const int headerMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin);
    QStyleOptionGroupBox group;
    // Only the label subcontrol is asked for, so subControlRect below returns the room the style
    // gives the title.
    group.initFrom(view.GroupBox3);
    group.text = view.GroupBox3->title();
    group.subControls = QStyle::SC_GroupBoxLabel;
    QStyleOptionFrame frame;
    // The option is built the way the line edit builds its own, so SE_LineEditContents gives the
    // text area. Four more pixels are taken off that width.
    frame.initFrom(view.Edit1);
    frame.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    frame.rect = view.Edit1->rect();
    const int editRoom = style->subElementRect(QStyle::SE_LineEditContents, &frame, view.Edit1).width() - 4;
    // Both "Start" and "Stop" are measured against btnPower because its caption switches between
    // them. A label's room runs from its own x to 2 pixels before its counter, for example 160 - 4
    // - 2 = 154 for Label1. The counters are measured with the largest int value.
    const Caption captions[] = {
        {"Panel1", view.Panel1->text(), view.Panel1->contentsRect().width()},
        {"btnPower Start", "Start", view.btnPower->width() - buttonMargin},
        {"btnPower Stop", "Stop", view.btnPower->width() - buttonMargin},
        {"btnSaveConfig", view.btnSaveConfig->text(), view.btnSaveConfig->width() - buttonMargin},
        {"GroupBox3", view.GroupBox3->title(),
         style->subControlRect(QStyle::CC_GroupBox, &group, QStyle::SC_GroupBoxLabel, view.GroupBox3).width()},
        {"Key", "Key", view.ValueListEditor1->columnWidth(0) - headerMargin},
        {"Value", "Value", view.ValueListEditor1->columnWidth(1) - headerMargin},
        // The labels end before the counters beside them begin.
        {"Label1", view.Label1->text(), view.Edit1->x() - view.Label1->x() - 2},
        {"Label2", view.Label2->text(), view.Edit2->x() - view.Label2->x() - 2},
        // The counters hold any value they can reach.
        {"Edit1", "2147483647", editRoom},
        {"Edit2", "2147483647", editRoom},
    };
    for (const auto& c : captions) {
        SCOPED_TRACE(c.Name);
        // The caption's text is streamed so that a failure shows which string overflowed.
        EXPECT_LE(advance(c.Text), c.Room) << Text(c.Text);
    }
    EXPECT_GE(view.Label1->width(), advance(view.Label1->text()));
    EXPECT_GE(view.Label2->width(), advance(view.Label2->text()));
    // QRect::right() is x + width - 1, so this holds only when the label ends left of the
    // counter's first column.
    EXPECT_LT(view.Label1->geometry().right(), view.Edit1->x());
    EXPECT_LT(view.Label2->geometry().right(), view.Edit2->x());
}

TEST_F(MainView, KeyboardOrder)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    view.show();
    QWidget* expected[] = {view.btnPower,      view.btnSaveConfig, view.ValueListEditor1,
                           view.MemoHistorico, view.Edit1,         view.Edit2};
    // The widgets that Tab stops at, from the power button on.
    std::vector<QWidget*> stops;
    QWidget* w = view.btnPower;
    // The focus chain is circular. The loop stops once it has as many stops as expected, and guard
    // caps it at 200 steps in case fewer widgets qualify.
    for (int guard = 0; guard < 200 && stops.size() < std::size(expected); ++guard, w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&view) && w->isEnabled())
            stops.push_back(w);
    // Comparing whole vectors checks both the order and the number of stops.
    EXPECT_EQ(stops, std::vector<QWidget*>(std::begin(expected), std::end(expected)));
}

TEST_F(MainView, GridShowsTheConfigurationWithFixedKeys)
{
    App();
    ScratchDir dir;
    // The lines end in CRLF, and the middle one has no "=".
    WriteBytes(dir.Path() / "config.ini", "Path=/pics/\r\nno separator\r\nPort=9000\r\n");
    TMainView view(dir.Str());
    QTableWidget* grid = view.ValueListEditor1;
    // The line without a separator still gets a row of its own.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(Text(grid->item(0, 0)->text()), "Path");
    EXPECT_EQ(Text(grid->item(0, 1)->text()), "/pics/");
    // The key column is read-only and the value column editable. The separator-less row's value
    // cell (row 1) is read-only as well.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->item(1, 1)->flags() & Qt::ItemIsEditable);
    // Rows go back unchanged, the one without "=" too.
    EXPECT_EQ(view.GridRows().Lines(), (std::vector<std::string>{"Path=/pics/", "no separator", "Port=9000"}));
}

TEST_F(MainView, FirstStartWithoutConfigShowsTheDefaults)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    // Control() is non-null here because creation succeeded. Compare the null result when
    // config.ini cannot be written.
    ASSERT_NE(view.Control(), nullptr);
    QTableWidget* grid = view.ValueListEditor1;
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(Text(grid->item(0, 0)->text()), "Path");
    // The default Path is the folder given to the constructor followed by "/files/".
    EXPECT_EQ(Text(grid->item(0, 1)->text()), dir.Str() + "/files/");
    EXPECT_EQ(Text(grid->item(1, 0)->text()), "Port");
    EXPECT_EQ(Text(grid->item(1, 1)->text()), "9000");
    // On first start the defaults are written at once, Path before Port, each ending in CRLF.
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"), "Path=" + dir.Str() + "/files/\r\nPort=9000\r\n");
}

TEST_F(MainView, SaveConfigWritesTheGridKeepingTheBom)
{
    App();
    ScratchDir dir;
    CapturedErrors errors;
    // The file starts with a BOM and holds a key, Extra, that is not among the defaults.
    WriteBytes(dir.Path() / "config.ini", "\xEF\xBB\xBFPath=/a/\r\nPort=9000\r\nExtra=1\r\n");
    TMainView view(dir.Str());
    // Row 1 is Port. Editing the item's text is what Save Config picks up.
    view.ValueListEditor1->item(1, 1)->setText("9100");
    view.btnSaveConfig->click();
    EXPECT_TRUE(errors.Messages().empty());
    // Only Port changes. The BOM and the trailing Extra row are written back as they were.
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"), "\xEF\xBB\xBFPath=/a/\r\nPort=9100\r\nExtra=1\r\n");
    // The control's configuration takes the new value as the same string.
    EXPECT_EQ(view.Control()->Config().Values("Port"), "9100");
}

// "Save Config" that cannot write the whole file shows the error and leaves config.ini as it was;
// the grid keeps the operator's edit, so a later click saves it.
TEST_F(MainView, SaveConfigThatFailsShowsTheErrorAndKeepsTheFile)
{
    App();
    ScratchDir dir;
    CapturedErrors errors;
    // The old file is 21 bytes (10 + 11). The limit below is set to that size, so the longer
    // content cannot be written.
    const std::string old = "Path=/a/\r\nPort=9000\r\n";
    WriteBytes(dir.Path() / "config.ini", old);
    TMainView view(dir.Str());
    // Path becomes 5002 characters, far beyond the 21-byte limit.
    view.ValueListEditor1->item(0, 1)->setText(QString::fromStdString("/" + std::string(5000, 'f') + "/"));
    std::string bytes;
    {
        // The limit binds every thread in the process while it lives, so the scope holds only the
        // click and the read. Reads are not bound by RLIMIT_FSIZE.
        testing_support::TFileSizeLimit limit(old.size());
        view.btnSaveConfig->click();
        bytes = ReadBytes(dir.Path() / "config.ini");
    }
    EXPECT_EQ(bytes, old);
    ASSERT_EQ(errors.Messages().size(), 1u);
    // The message ends with the strerror text for EFBIG.
    EXPECT_EQ(errors.Messages()[0], "Cannot create file \"" + dir.Str() + "/config.ini\". File too large");
    // A single directory entry means no temporary or partial file was left beside config.ini.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // With the limit gone, the same click succeeds: no new message, and the file holds the kept
    // edit.
    view.btnSaveConfig->click();
    EXPECT_EQ(errors.Messages().size(), 1u);
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"), "Path=/" + std::string(5000, 'f') + "/\r\nPort=9000\r\n");
}

// Rows that are not UTF-8 show with replacement characters and go back byte for byte; an edited
// value is saved as typed.
TEST_F(MainView, RowsThatAreNotUtf8GoBackAsTheyWere)
{
    App();
    ScratchDir dir;
    CapturedErrors errors;
    // The Path value and the third row's key and value contain single bytes that are not valid
    // UTF-8.
    WriteBytes(dir.Path() / "config.ini", "Path=/fotos/pre\xE7os/\r\nPort=9000\r\nLoja\xE9=S\xE3o Jo\xE3o\r\n");
    TMainView view(dir.Str());
    ASSERT_EQ(view.ValueListEditor1->rowCount(), 3);
    // An invalid byte is shown as the replacement character, but the row's original bytes are what
    // Save writes.
    EXPECT_EQ(view.ValueListEditor1->item(0, 1)->text(), QString::fromUtf8("/fotos/pre\xEF\xBF\xBDos/"));
    view.ValueListEditor1->item(1, 1)->setText("9100");
    // This row's key keeps its original bytes, while the typed value is stored as UTF-8.
    view.ValueListEditor1->item(2, 1)->setText(QString::fromUtf8("S\xC3\xA3o Paulo"));
    view.btnSaveConfig->click();
    EXPECT_TRUE(errors.Messages().empty());
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"),
              "Path=/fotos/pre\xE7os/\r\nPort=9100\r\nLoja\xE9=S\xC3\xA3o Paulo\r\n");
    // Shown again from the saved rows: the next save keeps them too.
    view.btnSaveConfig->click();
    // The second save starts from the rows as saved, so the unedited bytes still round-trip.
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"),
              "Path=/fotos/pre\xE7os/\r\nPort=9100\r\nLoja\xE9=S\xC3\xA3o Paulo\r\n");
}

TEST_F(MainView, FailingFormCreateLeavesHarmlessButtons)
{
    App();
    ScratchDir dir;
    CapturedErrors errors;
    // A directory with the file's name makes config.ini impossible to create.
    std::filesystem::create_directory(dir.Path() / "config.ini"); // cannot be created
    TMainView view(dir.Str());
    ASSERT_EQ(errors.Messages().size(), 1u);
    EXPECT_NE(errors.Messages()[0].find("Cannot create file"), std::string::npos);
    // When creation fails there is no control, and the grid stays empty.
    EXPECT_EQ(view.Control(), nullptr);
    EXPECT_EQ(view.ValueListEditor1->rowCount(), 0);
    // Each button then reports one error instead of acting: 1 + 2 = 3 messages. The power caption
    // stays "Start" and the directory is untouched.
    view.btnPower->click();
    view.btnSaveConfig->click();
    EXPECT_EQ(errors.Messages().size(), 3u);
    EXPECT_EQ(Text(view.btnPower->text()), "Start");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "config.ini"));
}

TEST_F(MainView, TypingInTheHistoryRefreshesTheCounters)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    view.show();
    // Focus and a cursor at the end make the typed x append to "MemoOK".
    view.MemoHistorico->setFocus();
    view.MemoHistorico->moveCursor(QTextCursor::End);
    TypeKey(view.MemoHistorico, Qt::Key_X, "x");
    // Typing refreshes both counters to 0, since no request has run.
    EXPECT_EQ(Text(view.Edit1->text()), "0");
    EXPECT_EQ(Text(view.Edit2->text()), "0");
    EXPECT_EQ(Text(view.MemoHistorico->toPlainText()), "MemoOKx");
    // Lines typed by the operator count for the trim.
    TypeKey(view.MemoHistorico, Qt::Key_Return, "\r");
    TypeKey(view.MemoHistorico, Qt::Key_Y, "y");
    // "MemoOKx" and "y" are two lines, and THistory counts both.
    EXPECT_EQ(THistory::Count(), 2);
}

TEST_F(MainView, HistoryFromOtherThreadsArrivesInBatchesAndTrims)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    // Only the initial line.
    EXPECT_EQ(THistory::Count(), 1); // "MemoOK"
    // Trim runs before each of the 10000 Adds. It never empties here: just before the last Add the
    // count is 10000, and Trim does not act at 10000 lines. That leaves 1 + 10000 = 10001.
    std::thread writer([] {
        for (int i = 2; i <= 10001; ++i) {
            THistory::Trim();
            THistory::Add("line " + std::to_string(i));
        }
    });
    writer.join();
    // THistory counts immediately after the join. The memo catches up only through the event loop.
    EXPECT_EQ(THistory::Count(), 10001);
    // The counters are globals set directly. Edit1 and Edit2 show them when the next batch is
    // applied.
    TotalResolvidos = 7;
    Total404 = 3;
    // Lines from another thread reach the memo only while this thread processes events.
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.HistoryLineCount() == 10001; }));
    EXPECT_EQ(Text(view.MemoHistorico->document()->firstBlock().text()), "MemoOK");
    EXPECT_EQ(Text(view.MemoHistorico->document()->lastBlock().text()), "line 10001");
    EXPECT_EQ(Text(view.Edit1->text()), "7");
    EXPECT_EQ(Text(view.Edit2->text()), "3");

    // 10001 lines: the next trimming request empties it, "MemoOK" included, before its own line.
    TotalResolvidos = 8;
    std::thread next([] {
        // At 10001 lines Trim returns true and empties everything, "MemoOK" included, so "own" is
        // left alone.
        EXPECT_TRUE(THistory::Trim());
        THistory::Add("own");
    });
    next.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.HistoryLineCount() == 1; }));
    EXPECT_EQ(Text(view.MemoHistorico->toPlainText()), "own");
    EXPECT_EQ(Text(view.Edit1->text()), "8");
    EXPECT_EQ(THistory::Count(), 1);
}

TEST_F(MainView, ExactlyTenThousandLinesAreKept)
{
    App();
    ScratchDir dir;
    TMainView view(dir.Str());
    // 1 + 9999 lines make exactly 10000.
    for (int i = 2; i <= 10000; ++i)
        THistory::Add("l");
    // At 10000 Trim declines, so the 10001st line is added on top and "MemoOK" survives.
    EXPECT_FALSE(THistory::Trim());
    THistory::Add("10001st");
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.HistoryLineCount() == 10001; }));
    EXPECT_EQ(Text(view.MemoHistorico->document()->firstBlock().text()), "MemoOK");
}
