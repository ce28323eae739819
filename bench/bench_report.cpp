// A card report of 230 records, 4 to a page (58 pages), from a template with text, picture,
// barcode and QR labels, into result files of 50 pages: once as .docx only, once with PDF.
// Beside each figure its floor, measured in the same run: the same 58 pages written and
// appended without filling, and the office suite's conversion of the two result files alone.
// Ends with one "name: value unit" line per figure.

#include "DocxFixtures.h"
#include "ReportFixtures.h"

#include "documents/ReportEngine.h"
#include "documents/ReportLabels.h"
#include "formats/docx/Docx.h"
#include "formats/docx/OfficeConverter.h"
#include "formats/workbook/Workbook.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace {

using bench::figures;

// 230 records at 4 to a page fill 57 pages and leave 2 records for page 58. The floor has 58
// written into its loop, so a change here must be carried over there.
constexpr int kRecords = 230;
constexpr int kPerPage = 4;

// Filled once by main before the benchmarks run and shared by them; the template is cloned where
// pages are made in the floor, so it stays as it was loaded.
struct Fixture {
    QTemporaryDir dir;
    documents::ReportSheet sheet;
    formats::docx::Document templ;
    documents::FieldLists fields;
};

// The static is built on the first call, which main makes after QApplication exists, and lives
// until the program ends, so the temporary folder outlasts the runs.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The first time is stored as it is, later ones only if they are smaller: 2.1, 1.9 and 2.0 leave
// 1.9.
void keepBest(const std::string &name, double seconds)
{
    auto [it, inserted] = figures().try_emplace(name, seconds);
    if (!inserted)
        it->second = std::min(it->second, seconds);
}

documents::ReportOptions options(bool pdf)
{
    documents::ReportOptions o;
    o.perPage = kPerPage;
    // 58 pages split into files of 50 and 8, which is why the benchmarks expect two result files.
    o.pagesPerFile = 50;
    o.toPdf = pdf;
    o.useReplacement = false;
    return o;
}

QStringList runReport(bool pdf, const QString &stem)
{
    Fixture &f = fixture();
    documents::ReportEngine engine(f.templ, f.sheet, f.fields, options(pdf), f.dir.path() + QStringLiteral("/data/"),
                                   [](const QString &, bool) {});
    // The work folder is prepared before any page is put out. Both steps, and building the engine,
    // fall inside the callers' timing.
    engine.prepareWorkDir();
    return engine.outputAllPages(stem);
}

void BM_report_58_pages_docx(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QStringList files = runReport(false, QStringLiteral("docx/cards"));
        keepBest("report_58_pages_docx", timer.nsecsElapsed() / 1e9);
        if (files.size() != 2)
            state.SkipWithError("not two result files");
    }
}

// The floor: the same pages written and appended, with nothing filled.
void BM_report_58_pages_floor(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QDir().mkpath(QStringLiteral("floor"));
        formats::docx::Document file;
        int inFile = 0;
        for (int page = 1; page <= 58; ++page) {
            formats::docx::Document doc = f.templ.clone();
            // Works on the clone, so the next page again starts from the full template.
            doc.removeEmptyLastParagraph();
            doc.save(QStringLiteral("floor/%1.docx").arg(page, 4, 10, QLatin1Char('0')));
            // The first page of a file becomes the file itself by a move, and doc is not used
            // again in that pass; later pages are appended. The counter goes up in either case.
            if (inFile++ == 0)
                file = std::move(doc);
            else
                file.append(doc);
            // inFile already counts the current page, so 50 means a full file. The saves fall on
            // pages 50 and 58 and give cards0050.docx and cards0058.docx.
            if (inFile == 50 || page == 58) {
                file.save(QStringLiteral("floor/cards%1.docx").arg(page, 4, 10, QLatin1Char('0')));
                inFile = 0;
            }
        }
        keepBest("report_58_pages_docx_floor", timer.nsecsElapsed() / 1e9);
    }
}

void BM_report_58_pages_pdf(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QStringList files = runReport(true, QStringLiteral("pdf/cards"));
        keepBest("report_58_pages_pdf", timer.nsecsElapsed() / 1e9);
        // The second file carries the number of its last page, 58; its PDF shows that the
        // conversion reached the end.
        if (files.size() != 2 || !QFileInfo::exists(QStringLiteral("pdf/cards0058.pdf")))
            state.SkipWithError("no PDF result files");
        // The office suite alone on the same two files.
        QElapsedTimer office;
        office.start();
        // chopped(5) drops ".docx", so pdf/cards0058.docx becomes pdf/cards0058-again.pdf and the
        // PDF made by the report is not overwritten.
        for (const QString &docx : files)
            formats::OfficeConverter::convert(docx, docx.chopped(5) + QStringLiteral("-again.pdf"));
        keepBest("report_58_pages_pdf_office", office.nsecsElapsed() / 1e9);
    }
}

BENCHMARK(BM_report_58_pages_floor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_report_58_pages_docx)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_report_58_pages_pdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Fixture &f = fixture();
    // The relative paths from here on, in main and in the benchmarks, depend on this folder.
    QDir::setCurrent(f.dir.path());
    QDir().mkpath(QStringLiteral("docx"));
    QDir().mkpath(QStringLiteral("pdf"));
    QDir().mkpath(QStringLiteral("data"));

    QList<QStringList> rows{reportfixtures::peopleColumns()};
    rows << reportfixtures::people(kRecords);
    formats::writeXlsx(QStringLiteral("data/cards.xlsx"), rows);
    reportfixtures::writePhotos(QStringLiteral("data"), kRecords);
    // The template must be on disk before it is opened, and opened before its fields are taken.
    docxfixtures::write(QStringLiteral("card.docx"), reportfixtures::cardTemplate(kPerPage));
    f.sheet = documents::readReportSheet(QStringLiteral("data/cards.xlsx"), 1, 2);
    f.templ.open(QStringLiteral("card.docx"));
    f.fields = documents::templateFields(f.templ);
    if (f.sheet.records.size() != kRecords || f.fields.isEmpty()) {
        std::fprintf(stderr, "fixture not built\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto &values = figures();
    for (const auto &[name, seconds] : values)
        std::printf("%s: %.3f s\n", name.c_str(), seconds);
    // A filter on the command line can leave out either benchmark, so a ratio needs both figures.
    if (values.count("report_58_pages_docx") && values.count("report_58_pages_docx_floor"))
        std::printf("report_58_pages_docx_ratio: %.2f x\n",
                    values["report_58_pages_docx"] / values["report_58_pages_docx_floor"]);
    if (values.count("report_58_pages_pdf") && values.count("report_58_pages_pdf_office"))
        std::printf("report_58_pages_pdf_ratio: %.2f x\n",
                    values["report_58_pages_pdf"] / values["report_58_pages_pdf_office"]);
    return 0;
}
