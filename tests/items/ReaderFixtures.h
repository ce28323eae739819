#pragma once

// The sheets of the reader edge cases, written with libxlsxwriter. The .xls twins under
// tests/fixtures/ were made once from these files with LibreOffice.

#include <xlsxwriter.h>

#include <string>

namespace fixtures {

// "headings": a heading row with blanks, brackets, repeats, an empty heading, the check column
// and quotes; then numbers, texts with blanks, a date and an empty row.
inline bool writeHeadings(const std::string &path)
{
    lxw_workbook *book = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const char *headings[] = {"序 号", "姓名(必填)", "备注", "备注", nullptr, "验证结果", "x*'y\"\\z", "金\n额,"};
    for (int c = 0; c < 8; ++c) {
        if (headings[c])
            worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c], nullptr);
    }
    worksheet_write_number(sheet, 1, 0, 1, nullptr);
    worksheet_write_string(sheet, 1, 1, "  张三  ", nullptr);
    worksheet_write_number(sheet, 1, 2, 3.0, nullptr);
    worksheet_write_number(sheet, 1, 3, 3.25, nullptr);
    worksheet_write_string(sheet, 1, 5, "ok", nullptr);
    worksheet_write_number(sheet, 1, 6, 1e16, nullptr);
    worksheet_write_number(sheet, 1, 7, 12.5, nullptr);
    worksheet_write_number(sheet, 2, 0, 2, nullptr);
    worksheet_write_string(sheet, 2, 1, "李四", nullptr);
    worksheet_write_number(sheet, 2, 2, -7, nullptr);
    worksheet_write_number(sheet, 2, 3, 0.1, nullptr);
    lxw_datetime day = {2024, 1, 15, 0, 0, 0};
    worksheet_write_datetime(sheet, 2, 6, &day, date);
    worksheet_write_number(sheet, 2, 7, 123456789.125, nullptr);
    // row 4 stays empty; row 5 has one value in the last column
    worksheet_write_string(sheet, 4, 7, "end", nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

// "autorow": two title rows, the "序号" heading in row 3 (with the check column), a note row,
// serial numbers from row 5.
inline bool writeAutoRow(const std::string &path)
{
    lxw_workbook *book = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 0, "字段定义表", nullptr);
    worksheet_write_string(sheet, 1, 0, "说明", nullptr);
    worksheet_write_string(sheet, 2, 0, "名称", nullptr);
    worksheet_write_string(sheet, 2, 1, "验证结果", nullptr);
    worksheet_write_string(sheet, 2, 2, "序 号", nullptr);
    worksheet_write_string(sheet, 2, 3, "值", nullptr);
    worksheet_write_string(sheet, 3, 2, "填写说明", nullptr);
    for (int r = 4; r < 7; ++r) {
        worksheet_write_string(sheet, lxw_row_t(r), 0, ("名" + std::to_string(r)).c_str(), nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 1, "ok", nullptr);
        worksheet_write_number(sheet, lxw_row_t(r), 2, r - 3, nullptr);
        worksheet_write_number(sheet, lxw_row_t(r), 3, r * 1.5, nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// "late": the "序号" heading only in row 12.
inline bool writeLateHeading(const std::string &path)
{
    lxw_workbook *book = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < 11; ++r)
        worksheet_write_string(sheet, lxw_row_t(r), 0, ("行" + std::to_string(r + 1)).c_str(), nullptr);
    worksheet_write_string(sheet, 11, 0, "序号", nullptr);
    worksheet_write_string(sheet, 11, 1, "验证结果", nullptr);
    worksheet_write_number(sheet, 12, 0, 1, nullptr);
    worksheet_write_string(sheet, 12, 1, "ok", nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

} // namespace fixtures
