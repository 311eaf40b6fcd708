/*
 * Builds the main window from the control table, places every control in its container or tab
 * page, and wires buttons, settings saves and publishing to the ranking and friend-link helpers.
 * Construction makes the controls and helpers, but nothing is restored yet. OnMainWindowCreated
 * must follow: it finishes the title, loads the banner and update pages, restores the settings
 * file, publishes the restored choices, turns on saving and loads every market page's watch list.
 * Watch-list edits are saved on a worker that reports back through m_poster. At shut-down, work is
 * abandoned and lists are saved before the poster closes and the helpers go.
 */
#include "app/shell/main_window.h"

#include "app/controls/control_state_store.h"
#include "app/controls/control_table.h"
#include "app/controls/controls.h"
#include "app/controls/progress_reset.h"
#include "app/controls/tab_control.h"
#include "app/history/window_history.h"
#include "app/links/window_friend_links.h"
#include "app/lists/list_view.h"
#include "app/lists/watch_list.h"
#include "app/lists/watch_list_watcher.h"
#include "app/ranking/window_ranking.h"
#include "app/shell/app_icon.h"
#include "app/shell/browser.h"
#include "app/shell/gbk_text.h"
#include "app/shell/messages.h"
#include "app/shell/pictures.h"
#include "codegen/codegen.h"
#include "ranking/markets.h"
#include "store/files.h"
#include "store/settings_names.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <functional>
#include <iterator>
#include <string>

namespace tallyra {

namespace {

QFont WindowFont()
{
    // The layout was drawn for a 12-pixel CJK font.
    QFont font;
    // setFamilies is an ordered fallback: the first family the system has supplies the glyphs.
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Sans Serif")});
    // A pixel size rather than a point size keeps text at the size the table's rectangles were
    // drawn for.
    font.setPixelSize(12);
    return font;
}

QString StartText(const ControlEntry &entry, const Config &config)
{
    QString text = QString::fromUtf8(entry.text);
    // The table's text can carry a placeholder field that is replaced with the configured host,
    // converted from GBK.
    text.replace(QString::fromUtf8(kPaipaiItemHostField), FromGbk(config.paipaiItemHost));
    return text;
}

// Returns a widget without a parent; the caller sets its parent and geometry. A kind not handled
// below yields a plain QWidget.
QWidget *CreateControl(const ControlEntry &entry, const QString &text, bool browserEngine)
{
    switch (entry.kind) {
    case ControlKind::Label: {
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }
    case ControlKind::Button: {
        auto *button = new QPushButton(text);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::EditBox: {
        auto *edit = new QLineEdit(text);
        // Cursor at the start, so a long start text shows its beginning rather than its end.
        edit->setCursorPosition(0);
        return edit;
    }
    case ControlKind::MultiLineEditBox: {
        auto *edit = new QPlainTextEdit(text);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return edit;
    }
    case ControlKind::ComboBox: {
        auto *combo = new QComboBox;
        combo->setEditable(true);
        // The typed text is the page count: no completion into list items, no typed items.
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (const char *item : entry.items)
            combo->addItem(QString::fromUtf8(item));
        // If the text matches an item, that item is selected; otherwise the text is shown as typed
        // text, for example a page count that is not in the list.
        const int index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else
            combo->setEditText(text);
        return combo;
    }
    case ControlKind::RadioButton: {
        auto *radio = new QRadioButton(text);
        if (entry.picture != Picture::None) {
            // The picture fills the control's rectangle less a fixed 19 by 3 pixels.
            const QSize size(entry.rect.width() - 19, entry.rect.height() - 3);
            radio->setIcon(QIcon(DrawPicture(entry.picture, size)));
            radio->setIconSize(size);
        }
        return radio;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text);
    case ControlKind::TabControl: {
        // One empty page per title; later table entries are placed onto these pages through
        // PlaceOnPage.
        auto *tabs = new TabControl(nullptr);
        for (const char *title : entry.items)
            tabs->addTab(new QWidget, QString::fromUtf8(title));
        return tabs;
    }
    case ControlKind::ProgressBar: {
        auto *bar = new QProgressBar;
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text);
    case ControlKind::PictureBox: {
        auto *picture = new QLabel;
        picture->setPixmap(DrawPicture(entry.picture, entry.rect.size()));
        return picture;
    }
    case ControlKind::BrowserView:
        return new BrowserView(browserEngine, nullptr);
    case ControlKind::ListView:
        return new ListView(entry.columns, nullptr);
    }
    return new QWidget;
}

} // namespace

// The helpers are made after CreateControls because they are constructed with the finished window,
// and handlers are connected only once the helpers exist.
MainWindow::MainWindow(const Config &config, ControlStateStore *store, Options options)
    : m_config(config)
    , m_store(store)
    , m_options(options)
    , m_poster(this)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromUtf8(MainWindowEntry().caption));
    setWindowIcon(AppIcon());
    setFont(WindowFont());
    CreateControls();
    m_history = std::make_unique<WindowHistory>(*this);
    m_ranking = std::make_unique<WindowRanking>(*this);
    m_friendLinks = std::make_unique<WindowFriendLinks>(*this);
    ConnectHandlers();
    // Before the window is shown there are no frame margins, so FitOuterSize first sets the full
    // outer size; it refits once a window manager frames it.
    move(MainWindowEntry().position);
    FitOuterSize();
    if (auto *keyword = Control<QLineEdit>(kKeywordEdit))
        keyword->setFocus();
}

// Shell::ShutDown has normally done the first steps already; a window destroyed on its own
// (tests) ends its work in the same order, less giving up the process's fetches.
MainWindow::~MainWindow()
{
    // Work is abandoned and lists saved first, the poster is closed so nothing a worker posts
    // reaches a window being torn down, and the store is dropped so no later change writes
    // settings.
    AbandonWork();
    m_poster.Close();
    m_store = nullptr;
    m_listWatcher.reset();
    m_friendLinks.reset();
    m_ranking.reset();
}

void MainWindow::CreateControls()
{
    // One button set per parent widget, so radios sharing a container form one set.
    QHash<QWidget *, QButtonGroup *> radioSets;
    const std::span<const ControlEntry> table = MainWindowControls();
    // The table position becomes the control's order passed to MarkControl.
    for (size_t order = 0; order < table.size(); ++order) {
        const ControlEntry &entry = table[order];
        QWidget *w = CreateControl(entry, StartText(entry, m_config), m_options.browserEngine);
        w->setObjectName(QString::fromUtf8(entry.name));
        MarkControl(w, entry.kind, static_cast<int>(order));

        // A container is looked up by name, so it must precede its children in the table.
        QWidget *container = entry.container ? Control(entry.container) : this;
        if (auto *tabs = qobject_cast<TabControl *>(container)) {
            tabs->PlaceOnPage(w, entry.page, entry.rect);
        } else {
            // A container that could not be found falls back to the window itself.
            w->setParent(container ? container : this);
            w->setGeometry(entry.rect);
        }

        if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            // The radio buttons that share a container are one set: a click selects the
            // clicked one and clears the others. Setting a button from the program changes
            // that button alone, so the settings file can select more than one.
            QButtonGroup *&set = radioSets[radio->parentWidget()];
            if (!set) {
                set = new QButtonGroup(radio->parentWidget());
                set->setExclusive(false);
                QButtonGroup *group = set;
                // With the set non-exclusive, clicking an already checked radio would clear it;
                // this handler checks it again and clears every other button in the set.
                connect(
                    group, &QButtonGroup::buttonClicked, group, [group](QAbstractButton *clicked) {
                        for (QAbstractButton *button : group->buttons())
                            button->setChecked(button == clicked);
                    });
            }
            // Qt's own auto-exclusivity would clear siblings whenever the program sets a button;
            // turning it off leaves only the click handler enforcing one choice.
            radio->setAutoExclusive(false);
            set->addButton(radio);
            radio->setChecked(entry.selected);
        }
        // Controls are found by object name; an entry with a name already used replaces the
        // earlier one in the map.
        m_controls.insert(w->objectName(), w);
    }
}

void MainWindow::ConnectHandlers()
{
    // Settings saves are connected before publishing, so on a change the settings file is written
    // before the helpers are told.
    ConnectSettingsSaves();
    ConnectButtons();
    ConnectPublishing();
}

// The text inputs save themselves into the settings file as they change.
void MainWindow::ConnectSettingsSaves()
{
    for (const char *name : {kKeywordEdit, kItemAddressEdit, kShopAddressEdit}) {
        QLineEdit *edit = Control<QLineEdit>(name);
        // m_saveChanges stays false until OnMainWindowCreated, so start texts and restored values
        // are not written back.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            if (m_saveChanges && m_store)
                m_store->SaveEventEditBox(edit, false);
        });
    }
    QComboBox *pages = Control<QComboBox>(kPageCountBox);
    const auto savePages = [this, pages] {
        if (m_saveChanges && m_store)
            m_store->SaveEventComboBox(pages, false);
    };
    // editTextChanged covers typing, and activated covers picking an item from the list, even the
    // same item again.
    connect(pages, &QComboBox::editTextChanged, this, savePages);
    connect(pages, &QComboBox::activated, this, savePages);
}

void MainWindow::ConnectButtons()
{
    connect(
        Control<QPushButton>(kAddRowButton), &QPushButton::clicked, this, &MainWindow::AddWatchRow);
    connect(Control<QPushButton>(kDeleteRowButton), &QPushButton::clicked, this,
        &MainWindow::DeleteWatchRow);
    connect(Control<QPushButton>(kClearListButton), &QPushButton::clicked, this,
        &MainWindow::ClearWatchList);
    connect(Control<QPushButton>(kClearInputsButton), &QPushButton::clicked, this,
        &MainWindow::ClearInputs);
    connect(Control<QPushButton>(kHelpButton), &QPushButton::clicked, this, &MainWindow::ShowHelp);
    for (const MarketPage &market : kMarketPages) {
        ListView *list = Control<ListView>(market.watchList);
        // Activating a row copies its keyword and address into the edit boxes.
        connect(list, &ListView::rowActivated, this, [this, list] { PickWatchRow(list); });
    }

    connect(Control<QPushButton>(kRankButton), &QPushButton::clicked, this,
        &MainWindow::StartRankingRun);
    connect(Control<QPushButton>(kOpenSearchButton), &QPushButton::clicked, this,
        &MainWindow::OpenPaipaiSearch);
    connect(Control<QPushButton>(kFriendLinkButton), &QPushButton::clicked, this,
        &MainWindow::StartFriendLinkCheck);
    connect(Control<QPushButton>(kMusicCodeButton), &QPushButton::clicked, this,
        &MainWindow::GenerateMusicCode);
    connect(Control<QPushButton>(kWangwangCodeButton), &QPushButton::clicked, this,
        &MainWindow::GenerateWangwangCode);
}

void MainWindow::ConnectPublishing()
{
    // Published once a click has settled its set (the clicked button selected, the rest
    // cleared), so a page task never sees the moment in between.
    for (const char *name : {kPaipaiSortKeys.defaultOrder, kTaobaoSortKeys.defaultOrder}) {
        // The default-order radio's group is the set made in CreateControls, whose own handler was
        // connected earlier; Qt calls slots in connection order, so the set has settled before
        // publishing.
        connect(Control<QRadioButton>(name)->group(), &QButtonGroup::buttonClicked, this,
            &MainWindow::PublishSortChoices);
    }
    connect(Control<QLineEdit>(kShopAddressEdit), &QLineEdit::textChanged, this,
        &MainWindow::PublishShopAddress);
    EmptyProgressOnUserAction(*this);
}

void MainWindow::OnMainWindowCreated()
{
    // The title becomes the prefix, the table caption and the configured contact text, in that
    // order.
    setWindowTitle(QString::fromUtf8(MainWindowEntry().captionPrefix) + windowTitle()
        + FromGbk(m_config.contactText));
    Control<BrowserView>(kBannerBrowser)->SetAddress(PageAddress(m_config.bannerPageAddress));
    Control<BrowserView>(kUpdateBrowser)->SetAddress(PageAddress(m_config.updatePageAddress));
    // Without a store nothing is restored and no edit saves itself; the settings file lies in the
    // current directory.
    if (m_store) {
        m_store->Init(CurrentDirectory() + "/" + GbkOf(kSettingsFileName), this);
        m_store->RestoreAll();
    }
    // Publishing follows the restore, so the helpers see the restored sort choice and shop address
    // before saving is turned on.
    PublishSortChoices();
    PublishShopAddress();
    m_saveChanges = true;
    for (int page = 0; page < std::ssize(kMarketPages); ++page)
        LoadWatchList(*WatchListOfPage(page), WatchListFileOfPage(page));
    // The watcher is given a test for whether a ranking run is using a page's list.
    m_listWatcher = std::make_unique<WatchListWatcher>(
        *this, [this](int page) { return m_ranking && m_ranking->RunningOn(page); });
}

void MainWindow::ShowHelp()
{
    OpenInBrowser(m_config.helpPageAddress);
}

void MainWindow::ClearInputs()
{
    SetControlText(Control(kKeywordEdit), {});
    SetControlText(Control(kItemAddressEdit), {});
}

void MainWindow::AddWatchRow()
{
    const Text keyword = ControlText(Control(kKeywordEdit));
    const Text address = ControlText(Control(kItemAddressEdit));
    // Both the keyword and the item address must be non-empty.
    if (keyword.empty() || address.empty()) {
        ShowMessage(GbkOf("以上内容不能为空!"));
        return;
    }
    // A row whose item cannot be identified would be searched for nothing.
    const int page = CurrentPage();
    // A tab that is not a market page skips the item check; EditCurrentWatchList then finds no
    // list and does nothing.
    if (page >= 0 && page < std::ssize(kMarketPages)) {
        const MarketPage &market = kMarketPages[page];
        if (!ItemCodeTakes(m_config, market.taobao, address)) {
            const std::string text = std::string("这个网址取不到宝贝特征码，没有添加。")
                + market.marketName + "的宝贝网址应像：" + ItemAddressFormOf(market.taobao);
            ShowMessage(GbkOf(text.c_str()));
            return;
        }
    }
    EditCurrentWatchList([&keyword, &address](ListView &list) {
        // The new row's id comes from the number of rows the list has before the row is added.
        AddRowToWatchList(
            list, {NewWatchRowId(static_cast<size_t>(list.RowCount())), keyword, address});
    });
}

void MainWindow::DeleteWatchRow()
{
    // Deletes the row that is currently selected in the current page's list.
    EditCurrentWatchList([](ListView &list) { DeleteWatchListRow(list, list.CurrentSelection()); });
}

void MainWindow::ClearWatchList()
{
    EditCurrentWatchList([](ListView &list) { ClearWatchListRows(list); });
}

void MainWindow::EditCurrentWatchList(const std::function<void(ListView &)> &edit)
{
    const int page = CurrentPage();
    // A tab without a watch list gives null, and then nothing is edited or saved.
    ListView *list = WatchListOfPage(page);
    if (!list)
        return;
    edit(*list);
    // Written on a worker so that a large list does not stall the window. A failure is
    // shown once when the save ends, and the list keeps its changes for the next save.
    SaveWatchListInBackground(*list, WatchListFileOfPage(page), m_poster, {});
}

void MainWindow::FinishPendingSaves()
{
    // Ends the pending background save of each market page's list, with FinishWatchListSave's
    // second argument set to true.
    for (int page = 0; page < std::ssize(kMarketPages); ++page) {
        if (ListView *list = WatchListOfPage(page))
            FinishWatchListSave(*list, true);
    }
}

void MainWindow::PickWatchRow(ListView *list)
{
    const int row = list->CurrentSelection();
    // Column 1 holds the keyword and column 2 the address, matching the id, keyword, address order
    // in which AddWatchRow builds a row.
    SetControlText(Control(kKeywordEdit), list->CellText(row, 1));
    SetControlText(Control(kItemAddressEdit), list->CellText(row, 2));
}

void MainWindow::StartRankingRun()
{
    if (m_ranking)
        m_ranking->Start();
}

void MainWindow::OpenPaipaiSearch()
{
    OpenInBrowser(PaipaiSearchAddress(m_config, ControlText(Control(kKeywordEdit))));
}

void MainWindow::StartFriendLinkCheck()
{
    if (m_friendLinks)
        m_friendLinks->Start();
}

void MainWindow::GenerateMusicCode()
{
    const GeneratedCode generated
        = tallyra::GenerateMusicCode(ControlText(Control(kMusicAddressEdit)));
    if (!generated.Ok()) {
        ShowMessage(generated.message);
        return;
    }
    SetControlText(Control(kMusicCodeEdit), generated.code);
}

void MainWindow::GenerateWangwangCode()
{
    WangwangStyle style = WangwangStyle::None;
    // Because the settings file can select both style radios, style 1 wins when both are set.
    if (IsSelected(Control(kWangwangStyle1Radio)))
        style = WangwangStyle::First;
    else if (IsSelected(Control(kWangwangStyle2Radio)))
        style = WangwangStyle::Second;
    const GeneratedCode generated
        = tallyra::GenerateWangwangCode(ControlText(Control(kWangwangAccountEdit)),
            ControlText(Control(kWangwangHoverEdit)), style, m_config.wangwangStatusHost);
    if (!generated.Ok()) {
        ShowMessage(generated.message);
        return;
    }
    SetControlText(Control(kWangwangCodeEdit), generated.code);
}

bool MainWindow::RankingRunning() const
{
    return m_ranking && m_ranking->Busy();
}

bool MainWindow::FriendLinkCheckRunning() const
{
    return m_friendLinks && m_friendLinks->Running();
}

void MainWindow::AbandonWork()
{
    // Ranking is abandoned outright, while the friend-link check is only asked to stop.
    if (m_ranking)
        m_ranking->Abandon();
    if (m_friendLinks)
        m_friendLinks->RequestStop();
    // A close right after an edit keeps it, and a run's finished rows keep their results.
    for (int page = 0; page < std::ssize(kMarketPages); ++page) {
        if (ListView *list = WatchListOfPage(page))
            static_cast<void>(SaveWatchListAtClose(*list, WatchListFileOfPage(page)));
    }
}

void MainWindow::PublishSortChoices()
{
    if (m_ranking)
        m_ranking->PublishSortChoices();
}

void MainWindow::PublishShopAddress()
{
    if (m_friendLinks)
        m_friendLinks->PublishShopAddress();
}

int MainWindow::CurrentPage() const
{
    // The main tab's index doubles as the market page index; tabs past kMarketPages have no watch
    // list.
    return Control<QTabWidget>(kMainTabs)->currentIndex();
}

ListView *MainWindow::WatchListOfPage(int page) const
{
    if (page < 0 || page >= std::ssize(kMarketPages))
        return nullptr;
    return Control<ListView>(kMarketPages[page].watchList);
}

Text MainWindow::WatchListFileOfPage(int page) const
{
    if (page < 0 || page >= std::ssize(kMarketPages))
        return {};
    // Each market's list file lies in the current directory under the page's fixed name.
    return CurrentDirectory() + "/" + GbkOf(kMarketPages[page].fileName);
}

void MainWindow::DetachStore()
{
    m_store = nullptr;
}

void MainWindow::ClosePoster()
{
    m_poster.Close();
}

bool MainWindow::event(QEvent *event)
{
    // The base class handles the event first; then showing, moving or a new platform surface can
    // change the frame margins, so the size is refitted.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::PlatformSurface:
        FitOuterSize();
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::FitOuterSize()
{
    // The table gives the outer size; the frame is known only once a window manager framed it.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Unchanged margins return early, so repeated moves do not reset the size.
    if (frame == m_fittedFrame)
        return;
    m_fittedFrame = frame;
    const QSize outer = MainWindowEntry().outerSize;
    // For example, an outer size of 800 by 600 with frames of 4 left, 4 right, 24 top and 4 bottom
    // fixes the client size at 792 by 572.
    setFixedSize(outer.width() - frame.left() - frame.right(),
        outer.height() - frame.top() - frame.bottom());
}

} // namespace tallyra
