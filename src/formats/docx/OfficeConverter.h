#pragma once

#include <QString>

namespace formats {

// Converts .docx files to PDF with the office suite's word processor, run headless as a
// separate process (an argument list, never a shell) with a profile folder of its own, so that
// an office window the user has open is neither used nor disturbed.
class OfficeConverter {
public:
    // Converts docx into a PDF at pdf (replacing a file there). When the call returns true the
    // PDF exists at that path; false leaves no file there and gives the reason in *error.
    // The window keeps painting while the conversion runs.
    static bool convert(const QString &docx, const QString &pdf, QString *error = nullptr);

    // The word processor's program: the one set here, else "soffice" or "libreoffice" from the
    // search path (or the usual install folder on Windows). Empty when none is found.
    static QString program();
    static void setProgram(const QString &program);

    // Removes the word processor's profile folder of this process (also done at normal exit);
    // for a process that ends without unwinding.
    static void releaseProfile();

    // Longest time one conversion may take before it is stopped; 10 minutes unless changed.
    static void setTimeout(int milliseconds);
    static int timeout();
};

} // namespace formats
