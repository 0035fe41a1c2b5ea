#!/usr/bin/env python3
"""Writes a web text file that looks like a site's style sheets and scripts.

Usage: web_text.py OUT SIZE_BYTES LINES [SEED] [--kind KIND] [--encoding CODEC]

KIND (formatted by default):
  formatted  formatted CSS and JavaScript (tab and space indentation, blank lines,
             trailing white space, Russian comments and strings) mixed with the long
             lines real sites carry: minified bundles, base64 data addresses, Russian
             string tables
  minified   minified bundles only
  russian    mostly Russian: long comments, messages and string tables
  spacing    Russian words between no-break, em and thin spaces, vertical tabs and form
             feeds, as pasted from word processors
  japanese, chinese, taiwanese, korean
             mostly CJK text, as russian, in words every double-byte code page of
             that language has
CODEC is the Python codec the text is written in (utf-8 by default): cp1251, koi8_r,
shift_jis, gb18030, big5, euc_kr...; a character it lacks is an error.
Lines end in CR LF. Long lines are put in whenever the mean line length falls below
SIZE / LINES, so the file comes out at about LINES lines. The same seed gives the
same file.
"""

import argparse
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
# Words of each language, and what joins them into a phrase.
WORDS = {
    "ru": (WORDS_RU, " "),
    "ja": (("ヘッダー フッター メニュー ボタン リンク ページ 見出し 一覧 入力 エラー 読み込み "
            "カート 商品 価格 割引 配送 支払い 利用者 検索 結果 記事 日付 表示 設定 "
            "お知らせ 会員 登録 確認 送信 完了").split(), ""),
    "zh": (("页眉 页脚 菜单 按钮 链接 页面 标题 列表 表单 输入 错误 加载 购物车 商品 "
            "价格 折扣 配送 支付 评论 用户 登录 搜索 结果 新闻 文章 作者 日期 设置 "
            "确认 提交").split(), ""),
    "tw": (("頁首 頁尾 選單 按鈕 連結 頁面 標題 清單 表單 輸入 錯誤 載入 購物車 商品 "
            "價格 折扣 配送 付款 評論 使用者 登入 搜尋 結果 新聞 文章 作者 日期 設定 "
            "確認 送出").split(), ""),
    "ko": (("머리글 바닥글 메뉴 버튼 링크 페이지 제목 목록 양식 입력 오류 로딩 장바구니 "
            "상품 가격 할인 배송 결제 후기 사용자 로그인 검색 결과 뉴스 기사 작성자 "
            "날짜 설정 확인 전송").split(), " "),
}
# The characters that end a sentence and separate its parts in each language.
PUNCTUATION = {"ru": (".", ", "), "ja": ("。", "、"), "zh": ("。", "，"), "tw": ("。", "，"),
               "ko": (".", ", ")}
# Gaps between words in text pasted from word processors: no-break, em and thin spaces,
# vertical tabs, form feeds, the ideographic space.
GAPS = ("\u00a0", "\u2003", "\u2009", "\v", "\f", " \u2014 ", "\u00a0\u00a0", " ")

PROPS = ("color background margin padding border font-size font-family line-height width "
         "height display position top left right bottom z-index opacity transition "
         "box-shadow text-align").split()
VALUES = ("0", "auto", "1px solid #ddd", "#333", "rgba(0, 0, 0, .5)", "16px", "1.5",
          "100%", "block", "flex", "none", "relative", "absolute", "0 auto", "10px 20px",
          "\"Helvetica Neue\", Arial, sans-serif", "all .3s ease", "center", "inherit")


LANG = "ru"


def ru_phrase(rnd, n):
    """A phrase of n words of the text's language (Russian unless told otherwise)."""
    words, joiner = WORDS[LANG]
    return joiner.join(rnd.choice(words) for _ in range(n)).capitalize()


def sentences(rnd, n):
    """n sentences of the text's language, with their punctuation."""
    stop, comma = PUNCTUATION[LANG]
    out = []
    for _ in range(n):
        parts = [ru_phrase(rnd, rnd.randint(2, 6)) for _ in range(rnd.randint(1, 3))]
        out.append(comma.join(parts) + stop)
    return ("" if WORDS[LANG][1] == "" else " ").join(out)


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


def prose_block(rnd):
    """Lines that are mostly the text's language: comments, messages, string tables."""
    kind = rnd.random()
    if kind < 0.3:
        return ["/*"] + [" * " + sentences(rnd, rnd.randint(1, 3))
                         for _ in range(rnd.randint(2, 6))] + [" */", ""]
    if kind < 0.6:
        return ["// " + sentences(rnd, 2),
                indent(rnd, 1) + "showMessage(\"" + sentences(rnd, rnd.randint(1, 4)) + "\");"]
    if kind < 0.8:
        return ["<p class=\"" + rnd.choice(WORDS_EN) + "\">" + sentences(rnd, rnd.randint(2, 8)) +
                "</p>"]
    return [string_table(rnd, rnd.randint(300, 3000))]


def spacing_block(rnd):
    """Russian words between unusual gaps, and at the ends of the lines."""
    lines = []
    for _ in range(rnd.randint(1, 6)):
        words = [rnd.choice(WORDS_RU) for _ in range(rnd.randint(4, 14))]
        line = "".join(w + rnd.choice(GAPS) for w in words[:-1]) + words[-1]
        lines.append(rnd.choice(("", "\u00a0", "\t", "\u2003")) + line +
                     rnd.choice(("", "\u00a0", " ", "\f")))
    return lines


def spacing_line(rnd, target):
    """One long line of Russian words between unusual gaps, of about `target` characters."""
    line = ""
    while len(line) < target:
        line += " ".join(spacing_block(rnd)) + rnd.choice(GAPS)
    return line


def long_line(rnd):
    kind = rnd.random()
    length = rnd.randint(1000, 12000)
    if kind < 0.6:
        return minified(rnd, length)
    if kind < 0.8:
        return data_uri(rnd, length)
    return string_table(rnd, length)


# For each kind: the language of its words, what makes its ordinary lines, and what makes
# the long lines put in to keep the mean line length.
KINDS = {
    "formatted": ("ru", lambda rnd: css_rule(rnd) if rnd.random() < 0.5 else js_function(rnd),
                  long_line),
    "minified": ("ru", lambda rnd: [minified(rnd, rnd.randint(1000, 12000))], long_line),
    "russian": ("ru", prose_block, lambda rnd: string_table(rnd, rnd.randint(1000, 12000))),
    "spacing": ("ru", spacing_block, lambda rnd: spacing_line(rnd, rnd.randint(1000, 12000))),
    "japanese": ("ja", prose_block, lambda rnd: string_table(rnd, rnd.randint(1000, 12000))),
    "chinese": ("zh", prose_block, lambda rnd: string_table(rnd, rnd.randint(1000, 12000))),
    "taiwanese": ("tw", prose_block, lambda rnd: string_table(rnd, rnd.randint(1000, 12000))),
    "korean": ("ko", prose_block, lambda rnd: string_table(rnd, rnd.randint(1000, 12000))),
}


def main():
    global LANG
    parser = argparse.ArgumentParser(description="Writes a web text file.")
    parser.add_argument("out")
    parser.add_argument("size", type=int)
    parser.add_argument("lines", type=int)
    parser.add_argument("seed", type=int, nargs="?", default=1)
    parser.add_argument("--kind", choices=sorted(KINDS), default="formatted")
    parser.add_argument("--encoding", default="utf-8")
    args = parser.parse_args()
    LANG, ordinary, long_one = KINDS[args.kind]
    rnd = random.Random(args.seed)
    mean = args.size / args.lines
    written = 0
    count = 0
    with open(args.out, "wb") as f:
        while written < args.size:
            block = [long_one(rnd)] if written < mean * count else ordinary(rnd)
            data = "".join(line + "\r\n" for line in block).encode(args.encoding)
            f.write(data)
            written += len(data)
            count += len(block)
    print("%s: %d bytes, %d lines" % (args.out, written, count), file=sys.stderr)


if __name__ == "__main__":
    main()
