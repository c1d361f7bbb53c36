/*
 * Builds the main window's root widget over a ContentModel, holding either the welcome page or the
 * overview in a stacked layout. Only the face the model asks for is built at construction; when
 * the model reports the welcome finished, the overview is built, made current, and the welcome
 * page is removed and deleted later. The overview is a scroll area whose labels showOverview
 * refills on every model change, and an event filter on its viewport asks the model for fresh
 * lists when the program shows it. The helpers below supply scaled fonts, muted colours, rounded
 * tinted boxes and symbol labels.
 */
#include "windows/contentview.h"

#include "windows/contentbackend.h"
#include "windows/contentmodel.h"
#include "windows/dropsymbol.h"
#include "windows/environmentcontentbackend.h"
#include "windows/taskmanagementview.h"
#include "windows/symbolglyph.h"
#include "windows/visibilityreasontext.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <array>

namespace quenmoss {

namespace {

// Returns a copy of base at the given point size and weight, so family and other settings follow
// the widget's font.
QFont scaledFont(const QFont &base, qreal points, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QColor secondaryText(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    // Secondary text is the window text colour at 62% alpha, so it follows the palette in light
    // and dark themes.
    colour.setAlphaF(0.62);
    return colour;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Both text roles get the colour, so it holds whichever of the two the widget paints with.
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A rounded, tinted box behind its content, as the platform draws grouped content.
class RoundedBox : public QWidget {
public:
    RoundedBox(QColor fill, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius)
    {
        // With styled backgrounds off, the fill comes only from paintEvent.
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // No pen, so the fill runs to the edges without an outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

QColor quaternaryFill(const QWidget *widget, qreal opacity)
{
    // The platform's quaternary fill is the text colour at a low alpha.
    QColor colour = widget->palette().color(QPalette::WindowText);
    // Linear in opacity, so 0.5 gives alpha 0.12; the count tiles pass 0.4 and get 0.096.
    colour.setAlphaF(0.12 * opacity / 0.5);
    return colour;
}

QLabel *symbolLabel(SymbolGlyph symbol, int points, const QColor &colour, const QWidget *context)
{
    auto *label = new QLabel;
    // Rendered at the context widget's device pixel ratio so the symbol stays sharp on
    // high-density screens; the label has no parent until a layout adopts it.
    label->setPixmap(symbolPixmap(symbol, points, colour, context->devicePixelRatioF()));
    label->setFixedSize(points, points);
    return label;
}

} // namespace

ContentView::ContentView(ContentBackend &backend, QWidget *parent)
    : QWidget(parent), m_model(new ContentModel(backend, this))
{
    connect(m_model, &ContentModel::welcomeFinished, this, &ContentView::showWelcomeFinished);
    connect(m_model, &ContentModel::refreshStarted, this, &ContentView::refreshStarted);
    // The stack is installed on the view itself, and its margins are zeroed so each face fills the
    // whole view.
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);
    // Only one face is built here; the overview is added later only through showWelcomeFinished.
    if (m_model->showsWelcome()) {
        m_welcome = buildWelcome();
        m_faces->addWidget(m_welcome);
    } else {
        m_overview = buildOverview();
        m_faces->addWidget(m_overview);
    }
}

ContentView::ContentView(AppEnvironment &environment, QWidget *parent)
    : ContentView(*new EnvironmentContentBackend(environment), parent)
{
    m_model->backend().setParent(this);
}

ContentView::~ContentView() = default;

bool ContentView::showsWelcome() const
{
    return m_model->showsWelcome();
}

QWidget *ContentView::buildWelcome()
{
    // The page has no parent until the stacked layout adopts it.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("welcome"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(42, 42, 42, 42);
    outer->addStretch(1);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(22);
    stack->setAlignment(Qt::AlignHCenter);

    auto *drop = new QLabel;
    drop->setPixmap(dropsymbol::pixmap(68, dropsymbol::blue(), devicePixelRatioF()));
    stack->addWidget(drop, 0, Qt::AlignHCenter);

    auto *heading = new QLabel(QStringLiteral("欢迎使用Quenmoss"));
    heading->setFont(scaledFont(font(), 26, true));
    stack->addWidget(heading, 0, Qt::AlignHCenter);

    auto *lead = new QLabel(QStringLiteral("任务保存在本机。以后应用会安静驻留在系统托盘，按 Alt+T 即可快速创建。"));
    lead->setFont(scaledFont(font(), 15));
    lead->setWordWrap(true);
    lead->setAlignment(Qt::AlignCenter);
    // A wrapped label sized by its hint comes out narrow and clipped; give it its width.
    lead->setFixedWidth(520);
    // The height is taken for that same fixed width, so every wrapped line of the lead fits.
    lead->setFixedHeight(lead->heightForWidth(520));
    setTextColour(lead, secondaryText(this));
    stack->addWidget(lead, 0, Qt::AlignHCenter);

    auto *box = new RoundedBox(quaternaryFill(this, 0.5), 14);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(20, 20, 20, 20);
    boxLayout->setSpacing(10);
    // Each entry pairs a line of text with its symbol; the loop adds one row per entry, each
    // symbol tinted with the accent.
    const std::array<std::pair<QString, SymbolGlyph>, 3> points{
        std::pair{QStringLiteral("托盘水滴：查看数量和最近截止时间"), SymbolGlyph::trayIcon},
        std::pair{QStringLiteral("全局 Alt+T：打开唯一的快速创建面板"), SymbolGlyph::keyboard},
        std::pair{QStringLiteral("关闭主窗口后，任务和到期检查继续运行"), SymbolGlyph::clockArrow},
    };
    const QColor accent = dropsymbol::blue();
    for (const auto &[text, symbol] : points) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(symbolLabel(symbol, 18, accent, this));
        row->addWidget(new QLabel(text), 1);
        boxLayout->addLayout(row);
    }
    // Fixed at its size hint, so the box keeps its natural size whatever the window width.
    box->setFixedSize(box->sizeHint());
    stack->addWidget(box, 0, Qt::AlignHCenter);

    auto *start = new QPushButton(QStringLiteral("开始使用"));
    start->setObjectName(QStringLiteral("welcome.continue"));
    start->setDefault(true);
    start->setAutoDefault(true);
    start->setMinimumSize(140, 36);
    start->setFont(scaledFont(font(), 14));
    QPalette prominent = start->palette();
    prominent.setColor(QPalette::Button, accent);
    prominent.setColor(QPalette::ButtonText, Qt::white);
    start->setPalette(prominent);
    connect(start, &QPushButton::clicked, this, &ContentView::finishWelcome);
    // Space or Return confirms straight away.
    setFocusProxy(start);
    stack->addWidget(start, 0, Qt::AlignHCenter);

    outer->addLayout(stack);
    outer->addStretch(1);
    return page;
}

QWidget *ContentView::buildOverview()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("overview"));
    // The content widget is stretched to the viewport, and scroll bars appear when its minimum
    // size exceeds it; the overview itself will not shrink below 680 × 620.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumSize(680, 620);
    // The viewport's show events drive the refresh in eventFilter.
    scroll->viewport()->installEventFilter(this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addLayout(buildHeader());
    column->addWidget(buildErrorCallout());
    column->addLayout(buildTiles());

    ContentBackend &backend = m_model->backend();
    // The task lists take their backend, clock and scheduler from the content backend and get
    // stretch 1, so they take the column's spare height.
    m_taskManagement = new TaskManagementView(backend.taskBackend(), backend.clock(), backend.scheduler());
    column->addWidget(m_taskManagement, 1);
    column->addWidget(buildStatus());

    auto *note = new QLabel(QStringLiteral("M6 百花花园：完成任务有机会开出不同稀有度的花。"));
    note->setFont(scaledFont(font(), 11));
    setTextColour(note, secondaryText(this));
    column->addWidget(note);

    scroll->setWidget(content);

    // Connected only once the overview exists, and run immediately so the labels hold current
    // values before the first change signal.
    connect(m_model, &ContentModel::changed, this, &ContentView::showOverview);
    showOverview();
    return scroll;
}

QBoxLayout *ContentView::buildHeader()
{
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *drop = new QLabel;
    drop->setPixmap(dropsymbol::pixmap(34, dropsymbol::blue(), devicePixelRatioF()));
    header->addWidget(drop);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    auto *product = new QLabel(QStringLiteral("Quenmoss"));
    product->setFont(scaledFont(font(), 17, true));
    auto *edition = new QLabel(QStringLiteral("M6 · 百花花园"));
    setTextColour(edition, secondaryText(this));
    names->addWidget(product);
    names->addWidget(edition);
    header->addLayout(names);
    header->addStretch(1);
    auto *collection = new QPushButton(QStringLiteral("百花图鉴"));
    collection->setObjectName(QStringLiteral("main.flowerCollection"));
    auto *settings = new QPushButton(QStringLiteral("设置"));
    // m_newTaskButton doubles as the sign that the overview was built; showOverview returns early
    // while it is null.
    m_newTaskButton = new QPushButton(QStringLiteral("新建任务"));
    m_newTaskButton->setObjectName(QStringLiteral("main.newTask"));
    QPalette prominent = m_newTaskButton->palette();
    prominent.setColor(QPalette::Button, dropsymbol::blue());
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_newTaskButton->setPalette(prominent);
    header->addWidget(collection);
    header->addWidget(settings);
    header->addWidget(m_newTaskButton);
    // Each button calls the model, which forwards the request to the backend.
    connect(collection, &QPushButton::clicked, m_model, &ContentModel::requestFlowerCollection);
    connect(settings, &QPushButton::clicked, m_model, &ContentModel::requestSettings);
    connect(m_newTaskButton, &QPushButton::clicked, m_model, &ContentModel::requestQuickCapture);
    return header;
}

QWidget *ContentView::buildErrorCallout()
{
    // Takes no space while there is no message.
    const QColor red(255, 59, 48);
    QColor tint = red;
    tint.setAlphaF(0.08);
    m_errorCallout = new RoundedBox(tint, 10);
    auto *calloutLayout = new QHBoxLayout(m_errorCallout);
    calloutLayout->setContentsMargins(12, 12, 12, 12);
    calloutLayout->setSpacing(8);
    calloutLayout->addWidget(symbolLabel(SymbolGlyph::warningTriangle, 16, red, this), 0, Qt::AlignTop);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("main.error"));
    m_errorLabel->setWordWrap(true);
    // Selectable by mouse, so the message can be copied.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColour(m_errorLabel, red);
    calloutLayout->addWidget(m_errorLabel, 1);
    return m_errorCallout;
}

QBoxLayout *ContentView::buildTiles()
{
    // Count tiles, sharing the row's width.
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Each call builds one tile, adds it with stretch 1 so the four tiles share the row equally,
    // and returns its value label for showOverview to fill.
    const auto tile = [this, tiles](const QString &title, const QColor &colour, const QString &name) {
        auto *box = new RoundedBox(quaternaryFill(this, 0.4), 12);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(6);
        auto *caption = new QLabel(title);
        setTextColour(caption, secondaryText(this));
        // Shows 0 until showOverview writes the model's count.
        auto *value = new QLabel(QStringLiteral("0"));
        value->setObjectName(name);
        QFont numbers = scaledFont(font(), 24, true);
        numbers.setStyleHint(QFont::SansSerif);
        value->setFont(numbers);
        setTextColour(value, colour);
        layout->addWidget(caption);
        layout->addWidget(value);
        tiles->addWidget(box, 1);
        return value;
    };
    m_activeCount = tile(QStringLiteral("进行中"), dropsymbol::blue(), QStringLiteral("main.count.active"));
    m_completedCount = tile(QStringLiteral("已完成"), QColor(52, 199, 89), QStringLiteral("main.count.completed"));
    m_ruinCount = tile(QStringLiteral("废墟"), QColor(255, 149, 0), QStringLiteral("main.count.ruins"));
    m_speciesCount = tile(QStringLiteral("花种"), QColor(175, 82, 222), QStringLiteral("main.count.species"));
    return tiles;
}

QWidget *ContentView::buildStatus()
{
    auto *status = new QGroupBox(QStringLiteral("当前显示策略"));
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(12, 6, 12, 6);
    statusLayout->setSpacing(8);
    auto *reasonRow = new QHBoxLayout;
    reasonRow->setSpacing(6);
    m_reasonSymbol = new QLabel;
    m_reasonSymbol->setObjectName(QStringLiteral("main.displayStatus.symbol"));
    m_reasonSymbol->setFixedSize(16, 16);
    m_reasonText = new QLabel;
    m_reasonText->setObjectName(QStringLiteral("main.displayStatus"));
    m_reasonText->setFont(scaledFont(font(), 13, true));
    reasonRow->addWidget(m_reasonSymbol);
    reasonRow->addWidget(m_reasonText, 1);
    statusLayout->addLayout(reasonRow);
    m_geometrySummary = new QLabel;
    m_geometrySummary->setObjectName(QStringLiteral("main.geometrySummary"));
    // The geometry summary uses the system's fixed-width font and can be selected and copied.
    m_geometrySummary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_geometrySummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_geometrySummary->setWordWrap(true);
    setTextColour(m_geometrySummary, secondaryText(this));
    statusLayout->addWidget(m_geometrySummary);
    return status;
}

void ContentView::showOverview()
{
    if (!m_newTaskButton)
        return;
    // New tasks can be created only while the backend's task store is ready.
    m_newTaskButton->setEnabled(m_model->canCreateTask());
    const std::optional<QString> error = m_model->errorMessage();
    m_errorLabel->setText(error.value_or(QString()));
    // With no message the label is emptied as well as the callout hidden, so an old message is not
    // kept in it.
    m_errorCallout->setVisible(error.has_value());
    m_activeCount->setText(QString::number(m_model->activeCount()));
    m_completedCount->setText(QString::number(m_model->completedCount()));
    m_ruinCount->setText(QString::number(m_model->ruinCount()));
    m_speciesCount->setText(QString::number(m_model->speciesCount()));
    const NotchVisibilityReason reason = m_model->visibilityReason();
    m_reasonText->setText(m_model->visibilityText());
    // Green only for the visible reason; every other reason uses the plain text colour.
    const QColor symbolColour =
        reason == NotchVisibilityReason::visible ? QColor(52, 199, 89) : palette().color(QPalette::WindowText);
    m_reasonSymbol->setPixmap(symbolPixmap(visibilityReasonSymbol(reason), 16, symbolColour, devicePixelRatioF()));
    // The glyph is also stored as an int property, so the shown symbol can be read back from the
    // label.
    m_reasonSymbol->setProperty("symbol", int(visibilityReasonSymbol(reason)));
    m_geometrySummary->setText(m_model->geometrySummary());
}

void ContentView::finishWelcome()
{
    // Forwards to the model; the view switches faces only when the model emits welcomeFinished.
    m_model->finishWelcome();
}

void ContentView::showWelcomeFinished()
{
    // The overview is added and made current before the welcome is removed, so the stack keeps a
    // current page throughout; deleteLater is needed because this runs inside the welcome button's
    // click signal, and deleting the button at once would destroy it during its own emission.
    m_overview = buildOverview();
    m_faces->addWidget(m_overview);
    m_faces->setCurrentWidget(m_overview);
    m_faces->removeWidget(m_welcome);
    m_welcome->deleteLater();
    m_welcome = nullptr;
}

// Only the overview's viewport is watched; m_overview is null until buildOverview returns, so show
// events during building ask for nothing, and spontaneous() marks show events the window system
// sends.
bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    // Each time the overview comes on screen (not when the window is merely restored).
    if (m_overview && watched == static_cast<QScrollArea *>(m_overview)->viewport() &&
        event->type() == QEvent::Show && !event->spontaneous())
        m_model->refresh();
    // The base result lets the event carry on to the viewport, so the filter only observes.
    return QWidget::eventFilter(watched, event);
}

} // namespace quenmoss
