"""The query page as a small Flask application would serve it: POST /query with the same form as
the program's page, the fuzzy search of one field through a fresh sqlite3 connection per request,
the result table rendered by Jinja. The web benchmark's anchor: flask_query.py DATABASE PORT."""

import sqlite3
import sys

from flask import Flask, render_template_string, request

PAGE = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>{{ title }}</title>
<link rel="stylesheet" href="/static/pycss/bootstrap.min.css"></head>
<body><main class="container-fluid">
<p>共 {{ rownum }} 条</p>
<table class="table table-sm table-striped"><thead><tr>
{% for name in header %}<th>{{ name }}</th>{% endfor %}
</tr></thead><tbody>
{% for row in rows %}<tr>{% for cell in row %}<td>{{ cell }}</td>{% endfor %}</tr>
{% endfor %}</tbody></table></main></body></html>"""

app = Flask(__name__)
database = sys.argv[1]
fields = None


@app.route("/query", methods=["POST"])
def query():
    global fields
    ziduan = request.form["ziduan"]
    limit = int(request.form["shownum"])
    text = "%" + "%".join(request.form["jsci"].split()) + "%"
    connection = sqlite3.connect(database)
    try:
        if fields is None:
            fields = [row[1] for row in connection.execute("pragma table_info(item)")]
        if ziduan not in fields:
            return "没查到", 400
        cursor = connection.execute(f"select * from item where [{ziduan}] like ? limit ?", (text, limit))
        header = [column[0] for column in cursor.description]
        rows = [["" if value is None else str(value).replace("\\", "/") for value in row] for row in cursor]
    finally:
        connection.close()
    return render_template_string(PAGE, title="基准档案", header=header, rows=rows, rownum=len(rows))


if __name__ == "__main__":
    app.run(host="127.0.0.1", port=int(sys.argv[2]), threaded=True)
