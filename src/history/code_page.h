#pragma once
// A code page's bytes to text, through ICU: the text of older documents (RTF's
// \ansicpg) that are not Unicode.

#include <QByteArray>
#include <QString>

struct UConverter;

class CodePage {
  public:
    // The Windows Latin page until another is opened.
    CodePage();
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // A Windows code page by its number; the Windows Latin page when it is unknown.
    void open(int number);
    // Bytes the page cannot decode come back as replacement characters.
    QString decode(const QByteArray& bytes);

  private:
    void close();
    UConverter* converter_ = nullptr;
};
