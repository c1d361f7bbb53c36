#pragma once

#include <QWidget>

namespace quenmoss {

// Plain text wrapped to at most a few lines; the last line is cut with an ellipsis.
class LineLimitedLabel : public QWidget {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int maximumLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // How many lines the text takes at the current width (at most the limit).
    int lineCount() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout {
        QStringList lines;
        bool elided = false;
    };
    Layout layoutFor(int width) const;

    int m_maximumLines;
    QString m_text;
    // Layouts ask for the height at one width many times; the text is laid out once per width.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    mutable int m_cachedSpacing = 0;
    // The lines last painted, so a repaint at the same width shapes no text.
    Layout m_paintLayout;
    int m_paintWidth = -1;
};

} // namespace quenmoss
