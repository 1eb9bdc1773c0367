// Debian's chromium run headless on a local HTML file, as a customer's
// browser would show and print it: the page as it is seen (a screenshot and
// the document after loading), and the page printed to PDF. A profile of
// its own in a temporary folder; the page is given as a file:// address.
#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QTemporaryDir>

class Chromium
{
  public:
    Chromium();
    // The program, or empty when chromium is not installed.
    static QString program();
    bool isValid() const { return !program().isEmpty() && profile.isValid(); }

    // The page shot at width x height CSS pixels into png; false with why.
    bool screenshot(const QString& html, const QString& png, int width, int height, QString* error);
    // The document as the browser holds it once loaded.
    bool dumpDom(const QString& html, QString* dom, QString* error);
    // The page printed to pdf, without the browser's header and footer.
    bool printToPdf(const QString& html, const QString& pdf, QString* error);

  private:
    bool run(const QStringList& args, const QString& html, QByteArray* out, QString* error);
    QTemporaryDir profile;
};

// The size of a PDF's first page in points, from its MediaBox.
QSizeF PdfPageSize(const QByteArray& pdf);
// The number of pages a PDF says it has (its /Type /Page objects).
int PdfPageCount(const QByteArray& pdf);
