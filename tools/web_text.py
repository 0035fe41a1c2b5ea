#!/usr/bin/env python3
"""Writes a web text file that looks like a site's style sheets and scripts.

Usage: web_text.py OUT SIZE_BYTES LINES [SEED]

Formatted CSS and JavaScript (tab and space indentation, blank lines, trailing white
space, Russian comments and strings) mixed with the long lines real sites carry:
minified bundles, base64 data addresses, Russian string tables. Lines end in CR LF.
Long lines are put in whenever the mean line length falls below SIZE / LINES, so the
file comes out at about LINES lines. The same seed gives the same file.
"""

import base64
import random
import sys

WORDS_RU = ("шапка подвал меню кнопка ссылка страница заголовок блок список форма поле "
            "ввод ошибка загрузка корзина товар цена скидка доставка оплата отзыв "
            "пользователь вход выход поиск результат новости статья автор дата").split()
WORDS_EN = ("header footer menu button link page title block list form field input error "
            "loading cart item price discount delivery payment review user login logout "
            "search result news article author date container wrapper content sidebar "
            "active hidden visible primary secondary").split()
PROPS = ("color background margin padding border font-size font-family line-height width "
         "height display position top left right bottom z-index opacity transition "
         "box-shadow text-align").split()
VALUES = ("0", "auto", "1px solid #ddd", "#333", "rgba(0, 0, 0, .5)", "16px", "1.5",
          "100%", "block", "flex", "none", "relative", "absolute", "0 auto", "10px 20px",
          "\"Helvetica Neue\", Arial, sans-serif", "all .3s ease", "center", "inherit")


def ru_phrase(rnd, n):
    return " ".join(rnd.choice(WORDS_RU) for _ in range(n)).capitalize()


def indent(rnd, level):
    style = rnd.random()
    if style < 0.5:
        return "\t" * level
    if style < 0.8:
        return "  " * level
    return "    " * level


def css_rule(rnd):
    lines = []
    if rnd.random() < 0.4:
        lines.append("/* " + ru_phrase(rnd, rnd.randint(2, 6)) + " */")
    sel = ", ".join("." + rnd.choice(WORDS_EN) + ("-" + rnd.choice(WORDS_EN)
                                                  if rnd.random() < 0.5 else "")
                    for _ in range(rnd.randint(1, 3)))
    lines.append(sel + " {")
    for _ in range(rnd.randint(2, 8)):
        gap = " " if rnd.random() < 0.8 else rnd.choice(("  ", "\t", " \t"))
        tail = rnd.choice(("", "", "", " ", "\t"))
        lines.append(indent(rnd, 1) + rnd.choice(PROPS) + ":" + gap + rnd.choice(VALUES) +
                     ";" + tail)
    if rnd.random() < 0.2:
        lines.append(indent(rnd, 1) + "content: \"" + ru_phrase(rnd, 2) + "\";")
    lines.append("}")
    lines.append("")
    return lines


def js_function(rnd):
    name = rnd.choice(WORDS_EN) + rnd.choice(WORDS_EN).capitalize()
    lines = ["// " + ru_phrase(rnd, rnd.randint(3, 8)),
             "function " + name + "(event, options) {"]
    for _ in range(rnd.randint(3, 10)):
        lvl = rnd.randint(1, 3)
        kind = rnd.random()
        if kind < 0.3:
            code = ("var " + rnd.choice(WORDS_EN) + " = document.querySelector('." +
                    rnd.choice(WORDS_EN) + "');")
        elif kind < 0.5:
            code = "if (options." + rnd.choice(WORDS_EN) + " && !event.defaultPrevented) {"
        elif kind < 0.7:
            code = "showMessage(\"" + ru_phrase(rnd, rnd.randint(2, 5)) + "\");"
        elif kind < 0.85:
            code = "return " + rnd.choice(WORDS_EN) + " + 1;  // " + ru_phrase(rnd, 2)
        else:
            code = "}"
        lines.append(indent(rnd, lvl) + code)
    lines.append("}")
    lines.append("")
    return lines


def minified(rnd, target):
    parts = []
    size = 0
    while size < target:
        n = rnd.choice(WORDS_EN)
        piece = rnd.choice((
            "function %s(e,t){return e&&e.__esModule?e:{default:e}}" % n,
            "var %s=document.getElementById(\"%s\");" % (n, rnd.choice(WORDS_EN)),
            "if(!%s.length)throw new Error(\"%s\");" % (n, ru_phrase(rnd, 2)),
            "for(var i=0;i<%s.length;i++){%s[i].classList.add(\"active\")}" % (n, n),
            "%s.addEventListener(\"click\",function(e){e.preventDefault()},!1);" % n,
        ))
        parts.append(piece)
        size += len(piece)
    return "".join(parts)


def data_uri(rnd, target):
    raw = rnd.randbytes(target * 3 // 4)
    return (".icon-" + rnd.choice(WORDS_EN) + "{background-image:url(data:image/png;base64," +
            base64.b64encode(raw).decode() + ")}")


def string_table(rnd, target):
    parts = []
    size = 0
    while size < target:
        piece = "\"%s\":\"%s\"," % (rnd.choice(WORDS_EN), ru_phrase(rnd, rnd.randint(2, 6)))
        parts.append(piece)
        size += len(piece.encode())
    return "var messages={" + "".join(parts) + "};"


def main():
    out, size, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rnd = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    mean = size / lines
    written = 0
    count = 0
    with open(out, "wb") as f:
        while written < size:
            if written < mean * count:
                kind = rnd.random()
                length = rnd.randint(1000, 12000)
                if kind < 0.6:
                    block = [minified(rnd, length)]
                elif kind < 0.8:
                    block = [data_uri(rnd, length)]
                else:
                    block = [string_table(rnd, length)]
            else:
                block = css_rule(rnd) if rnd.random() < 0.5 else js_function(rnd)
            data = "".join(line + "\r\n" for line in block).encode()
            f.write(data)
            written += len(data)
            count += len(block)
    print("%s: %d bytes, %d lines" % (out, written, count), file=sys.stderr)


if __name__ == "__main__":
    main()
