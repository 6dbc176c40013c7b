#pragma once

#include <QLabel>
#include <QTextDocument>

// The text a label or tooltip shows to the user: Qt renders automatic-format
// text (tooltips always) as rich text when Qt::mightBeRichText says so, and
// then a "<b>", an image or a link is no longer the text that was given.
namespace ShownText {

inline QString of(const QString &p_sText, Qt::TextFormat p_eFormat = Qt::AutoText)
{
    const bool rich = p_eFormat == Qt::RichText || (p_eFormat == Qt::AutoText && Qt::mightBeRichText(p_sText));
    if (!rich)
        return p_sText;
    QTextDocument document;
    document.setHtml(p_sText);
    return document.toPlainText();
}

inline QString of(const QLabel *p_pLabel)
{
    return of(p_pLabel->text(), p_pLabel->textFormat());
}

} // namespace ShownText
