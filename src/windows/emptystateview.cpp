#include "windows/emptystateview.h"

#include "windows/taskwindowstyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quenmoss {

EmptyStateView::EmptyStateView(TaskSymbol symbol, const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_icon(new QLabel(this)), m_title(new QLabel(title, this)),
      m_message(new QLabel(message, this))
{
    // The labels take the whole width and centre their text: a layout centred as a whole
    // would shrink the wrapping message to its narrow size hint, a few characters a line.
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(7);
    m_icon->setPixmap(taskSymbolPixmap(symbol, 28, TaskWindowStyle::secondary(palette()), devicePixelRatioF()));
    m_icon->setAlignment(Qt::AlignCenter);
    m_title->setFont(TaskWindowStyle::headline(font()));
    m_title->setAlignment(Qt::AlignCenter);
    m_message->setFont(TaskWindowStyle::callout(font()));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    TaskWindowStyle::makeSecondary(m_message);
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addStretch(1);
    setMinimumHeight(112);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QString EmptyStateView::title() const { return m_title->text(); }
QString EmptyStateView::message() const { return m_message->text(); }
void EmptyStateView::setTitle(const QString &title) { m_title->setText(title); }
void EmptyStateView::setMessage(const QString &message) { m_message->setText(message); }

} // namespace quenmoss
