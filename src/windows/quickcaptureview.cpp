/*
 * Builds the quick capture form's widgets and keeps them and its QuickCaptureModel in step.
 * connectInput forwards each edit to a model setter; connectModel redraws widgets from model
 * signals, with equality checks or signal blockers so a redraw does not echo back into the model.
 * Return, Enter and Esc are read in keyPressEvent as keys no child took. On the first showing, two
 * zero-delay timer turns focus the title field and then measure presentation latency, either at
 * once or on the field's next FocusIn via eventFilter. Several of the view's signals relay the
 * model's so the owning panel can resize or close.
 */
#include "windows/quickcaptureview.h"

#include "tasks/tasklabels.h"
#include "windows/busyindicator.h"
#include "windows/dropsymbol.h"
#include "windows/environmentquickcapturebackend.h"
#include "windows/quickcapturebackend.h"
#include "windows/segmentedcontrol.h"
#include "windows/symbolglyph.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quenmoss {

namespace {

// Shared by the warning icon and the error text.
QColor errorRed()
{
    return QColor(215, 0, 21);
}

QFont scaledFont(const QFont &base, qreal points, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Date holds seconds since 1970 as a double; rounding to the nearest millisecond turns 1.0005 s
// into llround(1000.5) = 1001 ms.
QDateTime toDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.secondsSince1970 * 1000.0)));
}

// The inverse, exact to the millisecond the picker works in.
Date toDate(const QDateTime &dateTime)
{
    return Date::fromSeconds(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QLabel *rowLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

// The model is a child of the view and is deleted with it; `backend` is held by reference and must
// outlive the view.
QuickCaptureView::QuickCaptureView(QuickCaptureBackend &backend, double presentationRequestedAt, QWidget *parent)
    : QWidget(parent), m_model(new QuickCaptureModel(backend, presentationRequestedAt, this))
{
    // Only the width is fixed; the height follows the rows shown, announced through
    // preferredSizeChanged.
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addLayout(buildHeader());

    m_titleField = new QLineEdit;
    m_titleField->setObjectName(QStringLiteral("quickCapture.title"));
    m_titleField->setPlaceholderText(QStringLiteral("要完成什么？"));
    m_titleField->setAccessibleName(QStringLiteral("要完成什么？"));
    m_titleField->setFont(scaledFont(font(), 14));
    // Watched so the latency measurement can wait for the field's FocusIn.
    m_titleField->installEventFilter(this);
    column->addWidget(m_titleField);

    column->addLayout(buildOptions());
    column->addWidget(buildErrorRow());
    column->addLayout(buildButtons());
    connectModel();
    connectInput();
}

QuickCaptureView::QuickCaptureView(AppEnvironment &environment, double presentationRequestedAt, QWidget *parent)
    : QuickCaptureView(*new EnvironmentQuickCaptureBackend(environment), presentationRequestedAt, parent)
{
    // Runs after the delegated constructor has built everything, giving the backend made above the
    // view as its owner.
    m_model->backend().setParent(this);
}

QuickCaptureView::~QuickCaptureView() = default;

QLayout *QuickCaptureView::buildHeader()
{
    // The drop and the two lines beside it.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *drop = new QLabel;
    // The pixmap is drawn once, at the device pixel ratio the view has while it is being built.
    drop->setPixmap(dropsymbol::pixmap(28, dropsymbol::blue(), devicePixelRatioF()));
    header->addWidget(drop);
    auto *headings = new QVBoxLayout;
    headings->setSpacing(2);
    auto *heading = new QLabel(QStringLiteral("快速创建"));
    heading->setFont(scaledFont(font(), 17, true));
    auto *hint = new QLabel(QStringLiteral("Alt+T 随时打开 · Enter 保存 · Esc 关闭"));
    hint->setFont(scaledFont(font(), 10));
    hint->setForegroundRole(QPalette::PlaceholderText);
    headings->addWidget(heading);
    headings->addWidget(hint);
    header->addLayout(headings);
    header->addStretch(1);
    return header;
}

QLayout *QuickCaptureView::buildOptions()
{
    auto *options = new QGridLayout;
    options->setHorizontalSpacing(14);
    options->setVerticalSpacing(12);
    // Only the field column stretches, so the labels in column 0 keep their natural width.
    options->setColumnStretch(1, 1);
    addDeadlineRows(options);

    m_tagPicker = new QComboBox;
    m_tagPicker->setObjectName(QStringLiteral("quickCapture.tag"));
    m_tagPicker->setAccessibleName(QStringLiteral("标签"));
    // Data -1 marks the no-tag entry; the tag handler in connectInput reads any negative data back
    // as no tag.
    m_tagPicker->addItem(noTagName(), -1);
    // Grid rows: deadline 0, custom date 1, tag 2, urgency 3.
    for (const TaskTag tag : {TaskTag::work, TaskTag::life, TaskTag::inspiration})
        m_tagPicker->addItem(tagName(tag), int(tag));
    options->addWidget(rowLabel(QStringLiteral("标签")), 2, 0);
    options->addWidget(m_tagPicker, 2, 1);

    options->addWidget(rowLabel(QStringLiteral("重要程度")), 3, 0);
    options->addWidget(buildUrgencySegments(), 3, 1);
    return options;
}

void QuickCaptureView::addDeadlineRows(QGridLayout *options)
{
    m_deadlinePicker = new QComboBox;
    m_deadlinePicker->setObjectName(QStringLiteral("quickCapture.deadline"));
    m_deadlinePicker->setAccessibleName(QStringLiteral("截止时间"));
    // Items are added in enum order, so each option's index equals its int value, which the next
    // line relies on.
    for (const QuickDeadlineOption option : allQuickDeadlineOptions)
        m_deadlinePicker->addItem(quenmoss::title(option), int(option));
    // Set before connectInput runs, so this index change reaches no model setter.
    m_deadlinePicker->setCurrentIndex(int(m_model->deadlineOption()));
    options->addWidget(rowLabel(QStringLiteral("截止时间")), 0, 0);
    options->addWidget(m_deadlinePicker, 0, 1);

    m_customRow = new QWidget;
    auto *customLayout = new QHBoxLayout(m_customRow);
    customLayout->setContentsMargins(0, 0, 0, 0);
    m_customDatePicker = new QDateTimeEdit;
    m_customDatePicker->setObjectName(QStringLiteral("quickCapture.customDate"));
    m_customDatePicker->setAccessibleName(QStringLiteral("自定义截止时间"));
    m_customDatePicker->setCalendarPopup(true);
    m_customDatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The minimum comes first so the value below is never checked against a floor it does not
    // share; the model clamps to the same floor.
    m_customDatePicker->setMinimumDateTime(toDateTime(m_model->customDateMinimum()));
    m_customDatePicker->setDateTime(toDateTime(m_model->customDate()));
    customLayout->addWidget(m_customDatePicker);
    customLayout->addStretch(1);
    // Alone in its row, so the row and its spacing go when the date is hidden.
    options->addWidget(m_customRow, 1, 1);
    // Visible only for the custom option, which no constructor path starts with.
    m_customRow->setVisible(m_model->showsCustomDate());
}

QWidget *QuickCaptureView::buildUrgencySegments()
{
    auto *segments = new QWidget;
    segments->setAccessibleName(QStringLiteral("重要程度"));
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    // Parented to the view because a button group is not a widget and sits in no layout.
    m_urgencyGroup = new QButtonGroup(this);
    m_urgencyGroup->setExclusive(true);
    const std::array<std::pair<Urgency, QString>, 3> urgencies{
        std::pair{Urgency::low, QStringLiteral("quickCapture.urgency.low")},
        std::pair{Urgency::medium, QStringLiteral("quickCapture.urgency.medium")},
        std::pair{Urgency::high, QStringLiteral("quickCapture.urgency.high")}};
    std::vector<QPushButton *> urgencyButtons;
    // Each button's id is rawValue(urgency); the urgencyChanged lambda looks buttons up by it and
    // idToggled casts it back to Urgency.
    for (const auto &[urgency, name] : urgencies) {
        auto *button = new QPushButton(urgencyName(urgency));
        button->setObjectName(name);
        button->setCheckable(true);
        button->setChecked(urgency == m_model->urgency());
        // TabFocus only: clicking a segment leaves the keyboard focus where it was, usually in the
        // title field.
        button->setFocusPolicy(Qt::TabFocus);
        m_urgencyGroup->addButton(button, rawValue(urgency));
        segmentLayout->addWidget(button, 1);
        urgencyButtons.push_back(button);
    }
    applySegmentedLook(segments, urgencyButtons);
    return segments;
}

QWidget *QuickCaptureView::buildErrorRow()
{
    m_errorRow = new QWidget;
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto *errorIcon = new QLabel;
    errorIcon->setPixmap(symbolPixmap(SymbolGlyph::warningTriangle, 14, errorRed(), devicePixelRatioF()));
    errorIcon->setAlignment(Qt::AlignTop);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("quickCapture.error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(scaledFont(font(), 11));
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, errorRed());
    m_errorLabel->setPalette(errorPalette);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_errorLabel, 1);
    // Hidden until the model reports an error message.
    m_errorRow->setVisible(false);
    return m_errorRow;
}

QLayout *QuickCaptureView::buildButtons()
{
    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("取消"));
    m_cancelButton->setObjectName(QStringLiteral("quickCapture.cancel"));
    m_busyIndicator = new BusyIndicator;
    m_busyIndicator->setVisible(false);
    m_saveButton = new QPushButton(QStringLiteral("创建任务"));
    m_saveButton->setObjectName(QStringLiteral("quickCapture.save"));
    // Return itself is handled in keyPressEvent.
    m_saveButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_busyIndicator);
    buttons->addWidget(m_saveButton);
    return buttons;
}

void QuickCaptureView::connectModel()
{
    QuickCaptureModel *model = m_model;
    // Writes only when the title came from elsewhere, so text the user just typed is not set back
    // into the field.
    connect(model, &QuickCaptureModel::titleChanged, this, [this] {
        if (m_titleField->text() != m_model->title())
            m_titleField->setText(m_model->title());
    });
    connect(model, &QuickCaptureModel::deadlineOptionChanged, this, &QuickCaptureView::showDeadlineOption);
    connect(model, &QuickCaptureModel::customDateChanged, this, &QuickCaptureView::showCustomDate);
    connect(model, &QuickCaptureModel::tagChanged, this, [this] {
        // Blocked so the new index does not come back through currentIndexChanged into setTag.
        const QSignalBlocker blocker(m_tagPicker);
        m_tagPicker->setCurrentIndex(m_tagPicker->findData(m_model->tag() ? int(*m_model->tag()) : -1));
    });
    // The group then emits idToggled for the same urgency, which setUrgency ignores as unchanged.
    connect(model, &QuickCaptureModel::urgencyChanged, this,
            [this] { m_urgencyGroup->button(rawValue(m_model->urgency()))->setChecked(true); });
    connect(model, &QuickCaptureModel::savingChanged, this, &QuickCaptureView::showSaving);
    connect(model, &QuickCaptureModel::errorMessageChanged, this, &QuickCaptureView::showErrorMessage);
    connect(model, &QuickCaptureModel::focusTitleRequested, this, &QuickCaptureView::focusTitle);
    connect(model, &QuickCaptureModel::presentationLatencyMeasured, this, &QuickCaptureView::showLatency);
    connect(model, &QuickCaptureModel::cancelled, this, &QuickCaptureView::cancelled);
    connect(model, &QuickCaptureModel::created, this, &QuickCaptureView::created);
}

void QuickCaptureView::connectInput()
{
    // textChanged also fires on setText, so setTitle's equality check is what ends that round
    // trip.
    connect(m_titleField, &QLineEdit::textChanged, m_model, &QuickCaptureModel::setTitle);
    connect(m_deadlinePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model->setDeadlineOption(static_cast<QuickDeadlineOption>(m_deadlinePicker->itemData(index).toInt()));
    });
    connect(m_customDatePicker, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &dateTime) { m_model->setCustomDate(toDate(dateTime)); });
    connect(m_tagPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int raw = m_tagPicker->itemData(index).toInt();
        m_model->setTag(raw < 0 ? std::nullopt : std::optional(static_cast<TaskTag>(raw)));
    });
    // An exclusive group reports both the button that went off and the one that came on; only the
    // latter is passed to the model.
    connect(m_urgencyGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            m_model->setUrgency(static_cast<Urgency>(id));
    });
    // Both buttons go through the model so its cancelled and created signals, relayed by
    // connectModel, are the single path out.
    connect(m_cancelButton, &QPushButton::clicked, m_model, &QuickCaptureModel::cancel);
    connect(m_saveButton, &QPushButton::clicked, m_model, &QuickCaptureModel::save);
}

void QuickCaptureView::showDeadlineOption()
{
    const int index = m_deadlinePicker->findData(int(m_model->deadlineOption()));
    // Blocked only around the index change, so the picker does not echo the option back into the
    // model.
    if (m_deadlinePicker->currentIndex() != index) {
        const QSignalBlocker blocker(m_deadlinePicker);
        m_deadlinePicker->setCurrentIndex(index);
    }
    const bool custom = m_model->showsCustomDate();
    // isVisibleTo(this) compares the row's own state even before the view is shown; the size
    // signal fires only when the row actually comes or goes.
    if (m_customRow->isVisibleTo(this) != custom) {
        m_customRow->setVisible(custom);
        emit preferredSizeChanged();
    }
}

void QuickCaptureView::showCustomDate()
{
    const QSignalBlocker blocker(m_customDatePicker);
    m_customDatePicker->setDateTime(toDateTime(m_model->customDate()));
}

void QuickCaptureView::showSaving(bool saving)
{
    // Only the button is disabled; Return still reaches save(), which refuses while saving.
    m_saveButton->setEnabled(!saving);
    m_busyIndicator->setVisible(saving);
    emit savingChanged(saving);
}

void QuickCaptureView::showErrorMessage()
{
    const std::optional<QString> &message = m_model->errorMessage();
    // With no message the label is emptied and the row hidden.
    m_errorLabel->setText(message.value_or(QString()));
    m_errorLabel->setAccessibleName(message.value_or(QString()));
    const bool shown = message.has_value();
    if (m_errorRow->isVisibleTo(this) != shown)
        m_errorRow->setVisible(shown);
    // Another text may take another number of lines.
    emit preferredSizeChanged();
    // Relays the model's signal for the view's owner.
    emit errorMessageChanged();
}

void QuickCaptureView::focusTitle()
{
    m_titleField->setFocus(Qt::OtherFocusReason);
}

void QuickCaptureView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing measures; later showings of the same view skip this.
    if (m_measurementStarted)
        return;
    m_measurementStarted = true;
    // One turn for the panel to take the keyboard, then the focus; one more, then the
    // measurement, which waits for the field to really hold the focus.
    QPointer<QuickCaptureView> self(this);
    // Each turn checks that the view still exists before touching it.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->focusTitle();
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            // Marked pending before checking focus: if the field already holds it the measurement
            // runs now, otherwise eventFilter runs it on the next FocusIn, and either path clears
            // the mark so it runs once.
            self->m_measurementPending = true;
            if (self->m_titleField->hasFocus()) {
                self->m_measurementPending = false;
                self->m_model->measurePresentationLatency();
            }
        });
    });
}

void QuickCaptureView::keyPressEvent(QKeyEvent *event)
{
    // Return saves from any field (the default action) and Esc leaves (the cancel action),
    // as keys that no control took. Not shortcuts: an open list or calendar is a child
    // popup of the form, and a shortcut would take its Return and Esc before it saw them.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Return counts only without modifiers, keypad Enter also with KeypadModifier, so Shift+Return
    // falls through to QWidget.
    const int key = event->key();
    if ((key == Qt::Key_Return && modifiers == Qt::NoModifier) ||
        (key == Qt::Key_Enter && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier)) {
        // Calls the model directly rather than clicking the save button, which may be disabled.
        m_model->save();
        return;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        // Clicked like a mouse press, so Esc follows the same path as the cancel button.
        m_cancelButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QuickCaptureView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is never consumed: the base filter's answer is returned after measuring.
    if (watched == m_titleField && event->type() == QEvent::FocusIn && m_measurementPending) {
        m_measurementPending = false;
        m_model->measurePresentationLatency();
    }
    return QWidget::eventFilter(watched, event);
}

void QuickCaptureView::showLatency(double milliseconds)
{
    // The label exists only when the backend asks for it; the signal below is emitted either way.
    if (m_model->showsPresentationLatency()) {
        if (!m_latencyLabel) {
            // Present for automated readers, practically invisible to people.
            m_latencyLabel = new QLabel(this);
            m_latencyLabel->setObjectName(QStringLiteral("quickCapture.latency"));
            // One pixel in the corner at near-zero opacity keeps the label readable by
            // accessibility tools but unseen.
            m_latencyLabel->setGeometry(0, 0, 1, 1);
            auto *opacity = new QGraphicsOpacityEffect(m_latencyLabel);
            opacity->setOpacity(0.001);
            m_latencyLabel->setGraphicsEffect(opacity);
        }
        // Three decimals, so 250 ms reads "250.000".
        const QString text = QString::asprintf("%.3f", milliseconds);
        m_latencyLabel->setText(text);
        m_latencyLabel->setAccessibleName(text);
        m_latencyLabel->setAccessibleDescription(text);
        // Needed because the label may be created after the view was already shown.
        m_latencyLabel->show();
    }
    emit presentationLatencyMeasured(milliseconds);
}

} // namespace quenmoss
