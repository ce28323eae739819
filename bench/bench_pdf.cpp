// PDF tool figures, each against the bare engine's own command-line tool in the same run:
// merging 100 ten-page files (qpdf), rendering 100 pages at zoom 2 (mutool draw at 144 dpi),
// and the peak memory of the long picture of 100 pages at zoom 2 (measured in a child process).

#include "documents/PdfPageWork.h"
#include "documents/PdfPictures.h"

#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// 100 files of ten pages make the 1,000 pages of the merge; the first ten files alone make the 100
// pages used for rendering.
constexpr int kFiles = 100;
constexpr int kPagesPerFile = 10;
constexpr int kRuns = 3;

const QStringList kSurnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                               "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const QStringList kGiven = {"建国", "秀英", "志强", "丽娟", "海涛", "晓燕", "文博", "雅琴", "明辉", "佳怡",
                            "子涵", "国栋", "春梅", "立新", "思远", "慧敏", "振华", "若兰", "鹏飞", "静怡"};
const QStringList kSubjects = {"档案整理", "年度预算", "设备采购", "人员培训", "安全检查",   "合同审核",
                               "项目验收", "资料借阅", "会议纪要", "工作总结", "信息化建设", "质量评估"};

// Steps through the surnames first and moves to the next given name after every 20, so 400 names
// come before a repeat: 0 is 王建国, 1 is 李建国 and 21 is 李秀英. n must not be negative.
QString personName(int n)
{
    return kSurnames.at(n % kSurnames.size()) + kGiven.at((n / kSurnames.size()) % kGiven.size());
}

// A ten-page notice of its own: a distinct title, names, dates and paragraphs on every page.
bool writeNotice(const QString &path, int file)
{
    QPdfWriter writer(path);
    // At 72 dpi one painter unit is one point, so A4 is about 595 by 842 units. The 495 by 742
    // layout shifted by 50 below therefore leaves a margin of 50 on each side.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QStringLiteral("关于%1的通知（第%2号）").arg(kSubjects.at(file % kSubjects.size())).arg(file + 1));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int page = 0; page < kPagesPerFile; ++page) {
        // The writer begins with its first page open, so a new page is asked for only from the
        // second on; otherwise the file would start with a blank page.
        if (page > 0)
            writer.newPage();
        // Numbers the pages across all files from 0 to 999. File 3, page 4 gives 34, hence month 1
        // + 34 % 12 = 11 and day 1 + 34 % 28 = 07. Days stop at 28, so the date exists in every
        // month.
        const int serial = file * kPagesPerFile + page;
        QString html =
            QStringLiteral("<h2>关于%1的通知（第%2号）</h2><p>第%3页 经办人：%4 审核人：%5 日期：2024-%6-%7</p>")
                .arg(kSubjects.at((file + page) % kSubjects.size()))
                .arg(file + 1)
                .arg(page + 1)
                .arg(personName(serial), personName(serial * 7 + 3))
                .arg(1 + serial % 12, 2, 10, QLatin1Char('0'))
                .arg(1 + serial % 28, 2, 10, QLatin1Char('0'));
        for (int para = 0; para < 8; ++para)
            html += QStringLiteral("<p>%1. 根据%2工作安排，请%3于本月第%4周前完成第%5批材料的%6，并将结果报送%7。"
                                   "编号%8-%9，涉及卷宗%10份。</p>")
                        .arg(para + 1)
                        .arg(kSubjects.at((serial + para) % kSubjects.size()), personName(serial + para * 11))
                        .arg(1 + para % 4)
                        .arg(serial + para)
                        .arg(kSubjects.at((serial * 3 + para) % kSubjects.size()), personName(serial * 13 + para))
                        .arg(file + 1000)
                        .arg(serial * 10 + para)
                        .arg(3 + (serial + para) % 40);
        QTextDocument document;
        document.setPageSize(QSizeF(495, 742));
        document.setHtml(html);
        // Save and restore keep the shift from adding up: without them the second page would be
        // drawn 100 units in, the third 150.
        painter.save();
        painter.translate(50, 50);
        document.drawContents(&painter);
        painter.restore();
    }
    return painter.end();
}

// Returns the shortest of kRuns runs, which is the least disturbed by other load, or -1 as soon as
// one run fails; main tests for negative values. The work is repeated, so it must cope with its
// output from the previous run being there.
double bestSeconds(const std::function<bool()> &work)
{
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The tool's error output goes straight to the console, while its standard output is captured
    // and kept out of the printed figures.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // Waits without a time limit. It also returns false when the program could not be started, for
    // instance because it is not installed.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "%s did not finish\n", qPrintable(program));
        return false;
    }
    // qpdf exits with 3 when it only warned.
    return process.exitCode() == 0 || (program == QLatin1String("qpdf") && process.exitCode() == 3);
}

int longPictureChild(const QString &source, const QString &output)
{
    const documents::PdfOutcome outcome = documents::pdfToLongPicture(source, 2.0, output);
    if (!outcome.ok) {
        std::fprintf(stderr, "long picture failed: %s\n", qPrintable(outcome.error));
        return 1;
    }
    // The parent parses this process's standard output as one number in MB, so nothing else may be
    // printed there; errors go to stderr.
    std::printf("%.1f\n", bench::peakMemoryKb() / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Handled before anything else, so that the child's peak memory does not include writing and
    // merging the notices.
    if (argc == 4 && QByteArray(argv[1]) == "--long-picture")
        return longPictureChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::fprintf(stderr, "writing %d notices of %d pages…\n", kFiles, kPagesPerFile);
    QList<documents::MergeSource> sources;
    // Filled in the same loop as sources, so both sides merge the same files in the same order
    // with the same page range, 1-10.
    QStringList qpdfArguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (int file = 0; file < kFiles; ++file) {
        const QString path = dir.filePath(QStringLiteral("notice%1.pdf").arg(file + 1, 3, 10, QLatin1Char('0')));
        if (!writeNotice(path, file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        sources.append({path, kPagesPerFile, QStringLiteral("1-%1").arg(kPagesPerFile)});
        qpdfArguments << path << QStringLiteral("1-%1").arg(kPagesPerFile);
    }
    const QString merged = dir.filePath(QStringLiteral("merged.pdf"));
    // The double dash ends qpdf's list of input pages; without it the output name would be read as
    // one more input.
    qpdfArguments << QStringLiteral("--") << dir.filePath(QStringLiteral("merged_qpdf.pdf"));

    const double ours = bestSeconds([&] { return documents::mergePdfs(sources, merged).ok; });
    // This time includes starting the qpdf process, while the merge above runs inside this one.
    const double tool = bestSeconds([&] { return runTool(QStringLiteral("qpdf"), qpdfArguments); });

    // The rendering figures use the first ten notices: a file of 100 pages.
    const QString hundred = dir.filePath(QStringLiteral("hundred.pdf"));
    if (!documents::mergePdfs(sources.mid(0, 10), hundred).ok) {
        std::fprintf(stderr, "could not write the 100-page file\n");
        return 1;
    }
    // Separate folders, made before the timing starts, keep the two sets of page pictures apart.
    QDir(dir.path()).mkpath(QStringLiteral("ours"));
    QDir(dir.path()).mkpath(QStringLiteral("mutool"));
    const double render = bestSeconds([&] {
        return documents::pdfToPagePictures(hundred, 2.0, dir.filePath(QStringLiteral("ours")), QStringLiteral("p")).ok;
    });
    // PDF space has 72 points to the inch, so 144 dpi is the same scale as zoom 2 above.
    const double mutool = bestSeconds([&] {
        return runTool(QStringLiteral("mutool"),
                       {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("144"),
                        QStringLiteral("-o"), dir.filePath(QStringLiteral("mutool/p%d.png")), hundred});
    });

    // Peak memory is a high-water mark for a whole process and never falls, so measuring here
    // would also count the merges and renderings. The program starts itself again with
    // --long-picture instead.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--long-picture"), hundred, dir.filePath(QStringLiteral("long.png"))});
    const bool childOk =
        child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // -1 marks a failed child, in the same way as bestSeconds marks a failed run.
    const double peak = childOk ? child.readAllStandardOutput().trimmed().toDouble() : -1;

    // Figures are printed only when every step worked, so a failed step cannot show up as a time
    // or a ratio.
    if (ours < 0 || tool < 0 || render < 0 || mutool < 0 || peak < 0) {
        std::fprintf(stderr, "a PDF benchmark step failed\n");
        return 1;
    }
    std::printf("pdf_merge_100x10: %.3f s\n", ours);
    std::printf("pdf_merge_qpdf_cli: %.3f s\n", tool);
    std::printf("pdf_merge_vs_qpdf: %.2f x\n", ours / tool);
    std::printf("pdf_render_100_zoom2: %.3f s\n", render);
    std::printf("pdf_render_mutool_144dpi: %.3f s\n", mutool);
    std::printf("pdf_render_vs_mutool: %.2f x\n", render / mutool);
    std::printf("pdf_long_picture_peak_mb: %.1f MB\n", peak);
    return 0;
}
