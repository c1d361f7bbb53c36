#pragma once

#include "windows/tasksymbol.h"

#include <QWidget>

class QLabel;

namespace quenmoss {

// The centred symbol, title and message that a section shows when its list is empty.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(TaskSymbol symbol, const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    TaskSymbol symbol() const { return m_symbol; }
    QLabel *messageLabel() const { return m_message; }
    void setTitle(const QString &title);
    void setMessage(const QString &message);

private:
    TaskSymbol m_symbol;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_message;
};

} // namespace quenmoss
