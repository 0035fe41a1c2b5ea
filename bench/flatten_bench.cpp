// Bytes per second of the flattening kernels, in memory, on the kinds of text sites have.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "flatten/flatten.h"
#ifndef _WIN32
#include "encoding/iconv_text_posix.h"
#endif

namespace qv {
namespace {

// The size of each generated text: a file, well below the line limit even of short lines.
constexpr std::size_t kTextSize = 1 << 20;
// The files each benchmark flattens in turn.
constexpr int kFiles = 4;

// Returns one of `items` at random.
const char* Pick(const std::vector<const char*>& items, std::mt19937& rng) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}

// Returns indentation of `level` steps: tabs, two spaces or four, as files mix them.
std::string Indent(int level, std::mt19937& rng) {
  static const std::vector<const char*> steps = {"\t", "\t", "  ", "    "};
  std::string s;
  const char* step = Pick(steps, rng);
  for (int i = 0; i < level; ++i) s += step;
  return s;
}

const std::vector<const char*> kWords = {
    "header", "footer", "menu",  "button", "link",    "page",    "title", "block",
    "list",   "form",   "field", "input",  "error",   "loading", "cart",  "price",
    "item",   "user",   "login", "search", "content", "wrapper", "active"};
const std::vector<const char*> kRussian = {
    "шапка",  "подвал", "меню",  "кнопка",    "ссылка",  "страница", "заголовок",
    "блок",   "список", "форма", "ошибка",    "товар",   "цена",     "доставка",
    "оплата", "отзыв",  "поиск", "результат", "новости", "статья",   "пользователь"};
const std::vector<const char*> kProperties = {
    "color",  "background", "margin",   "padding", "border", "font-size", "line-height", "width",
    "height", "display",    "position", "top",     "left",   "z-index",   "transition"};
const std::vector<const char*> kValues = {
    "0",    "auto",     "1px solid #ddd", "#333",      "rgba(0, 0, 0, .5)",
    "16px", "1.5",      "100%",           "block",     "flex",
    "none", "relative", "0 auto",         "10px 20px", "all .3s ease"};

// Returns `count` Russian words joined by spaces.
std::string RussianPhrase(int count, std::mt19937& rng) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(i ? " " : "") + Pick(kRussian, rng);
  return s;
}

// Returns formatted style sheets and scripts: indented, CR LF, Russian comments and strings.
std::string CssAndJs(std::mt19937& rng) {
  std::string s;
  std::uniform_int_distribution<int> count(2, 8);
  while (s.size() < kTextSize) {
    s += "/* " + RussianPhrase(3, rng) + " */\r\n." + Pick(kWords, rng) + "-" + Pick(kWords, rng) +
         " {\r\n";
    for (int i = count(rng); i > 0; --i)
      s += Indent(1, rng) + Pick(kProperties, rng) + ": " + Pick(kValues, rng) + ";\r\n";
    s += "}\r\n\r\n// " + RussianPhrase(4, rng) + "\r\nfunction " + Pick(kWords, rng) +
         "(event, options) {\r\n";
    for (int i = count(rng); i > 0; --i) {
      s += Indent(1 + i % 3, rng) + "var " + Pick(kWords, rng) + " = document.querySelector('." +
           Pick(kWords, rng) + "');\r\n";
      s += Indent(1 + i % 3, rng) + "showMessage(\"" + RussianPhrase(2, rng) + "\");\r\n";
    }
    s += "}\r\n\r\n";
  }
  return s;
}

// Returns minified scripts: long lines, few spaces, as bundles ship them.
std::string MinifiedJs(std::mt19937& rng) {
  std::string s;
  while (s.size() < kTextSize) {
    for (int i = std::uniform_int_distribution<int>(20, 200)(rng); i > 0; --i) {
      const std::string w = Pick(kWords, rng);
      s += "var " + w + "=document.getElementById(\"" + Pick(kWords, rng) + "\");if(!" + w +
           ".length)throw new Error(\"" + RussianPhrase(2, rng) + "\");" + w +
           ".addEventListener(\"click\",function(e){e.preventDefault()},!1);";
    }
    s += "\r\n";
  }
  return s;
}

// Returns text that is mostly white space: deep indentation, aligned values, blank lines
// and trailing blanks.
std::string WhiteSpaceHeavy(std::mt19937& rng) {
  std::string s;
  std::uniform_int_distribution<int> level(1, 8), pad(1, 12);
  while (s.size() < kTextSize) {
    s += Indent(level(rng), rng) + Pick(kProperties, rng) + std::string(pad(rng), ' ') + "= " +
         Pick(kValues, rng) + std::string(pad(rng) / 3, '\t') + "\r\n";
    if (pad(rng) < 5) s += Indent(level(rng), rng) + "\r\n\r\n";
  }
  return s;
}

// Returns Russian prose in UTF-8, as in comments and strings of local sites.
std::string Cyrillic(std::mt19937& rng) {
  std::string s;
  std::uniform_int_distribution<int> words(6, 14);
  while (s.size() < kTextSize) s += "\t" + RussianPhrase(words(rng), rng) + ", «ёлка» — дом.\r\n";
  return s;
}

// Returns text full of characters no 64-byte step takes: words between no-break spaces,
// em spaces and vertical tabs, dashes and ellipses, as pasted from word processors.
std::string UnusualSpacing(std::mt19937& rng) {
  static const std::vector<const char*> gaps = {"\xC2\xA0",       "\xE2\x80\x83",  "\v",
                                                " \xE2\x80\x94 ", "\xE2\x80\xA6 ", "\f"};
  std::string s;
  std::uniform_int_distribution<int> words(4, 10);
  while (s.size() < kTextSize) {
    for (int i = words(rng); i > 0; --i) s += std::string(Pick(kRussian, rng)) + Pick(gaps, rng);
    s += "\r\n";
  }
  return s;
}

// Returns mostly Chinese, Japanese or Korean text of the words in `words`, joined by
// `joiner`, as comments, messages and string tables of local sites are.
std::string CjkProse(std::mt19937& rng, const std::vector<const char*>& words, const char* joiner,
                     const char* stop) {
  std::string s;
  std::uniform_int_distribution<int> count(2, 8);
  std::uniform_int_distribution<int> shape(0, 3);
  while (s.size() < kTextSize) {
    std::string sentence;
    for (int i = count(rng); i > 0; --i) sentence += std::string(Pick(words, rng)) + joiner;
    sentence += stop;
    switch (shape(rng)) {
      case 0:
        s += " * " + sentence + sentence + "\r\n";
        break;
      case 1:
        s += "\tshowMessage(\"" + sentence + "\");\r\n";
        break;
      case 2:
        s += "\"" + std::string(Pick(kWords, rng)) + "\":\"" + sentence + "\",";
        break;
      default:
        s += "<p>" + sentence + sentence + sentence + "</p>\r\n";
    }
  }
  return s;
}

// Returns mostly Japanese prose, in UTF-8.
std::string Japanese(std::mt19937& rng) {
  static const std::vector<const char*> words = {
      "ヘッダー", "メニュー", "ボタン", "ページ", "見出し", "一覧",   "入力", "エラー",
      "読み込み", "カート",   "商品",   "価格",   "配送",   "支払い", "検索", "お知らせ"};
  return CjkProse(rng, words, "", "。");
}

// Returns mostly simplified Chinese prose, in UTF-8.
std::string Chinese(std::mt19937& rng) {
  static const std::vector<const char*> words = {"页眉", "页脚", "菜单", "按钮", "链接", "页面",
                                                 "标题", "列表", "表单", "输入", "错误", "加载",
                                                 "商品", "价格", "配送", "支付"};
  return CjkProse(rng, words, "", "。");
}

// Returns mostly traditional Chinese prose, in UTF-8.
std::string TraditionalChinese(std::mt19937& rng) {
  static const std::vector<const char*> words = {"頁首", "頁尾", "選單", "按鈕", "連結", "頁面",
                                                 "標題", "清單", "表單", "輸入", "錯誤", "載入",
                                                 "商品", "價格", "配送", "付款"};
  return CjkProse(rng, words, "", "。");
}

// Returns mostly Korean prose, in UTF-8.
std::string Korean(std::mt19937& rng) {
  static const std::vector<const char*> words = {
      "머리글", "메뉴", "버튼", "링크", "페이지", "제목", "목록",   "입력",
      "오류",   "상품", "가격", "할인", "배송",   "결제", "사용자", "검색"};
  return CjkProse(rng, words, " ", ".");
}

// A kind of text: how it is made, the character set it is flattened in, and the one its
// bytes are in, which is that one unless said otherwise.
struct Kind {
  const char* name;
  std::string (*make)(std::mt19937&);
  const char* charset;
  const char* written_in = nullptr;
};

// Flattens a few files of `kind` over and over, counting their bytes.
void Flatten(benchmark::State& state, const Kind& kind, FlattenKernel kernel) {
  std::mt19937 rng(42);
  std::vector<std::string> files;
  std::size_t bytes = 0;
  const TextEncoding encoding = TextEncoding::ForCharset(kind.charset);
  for (int i = 0; i < kFiles; ++i) {
    std::string text = kind.make(rng);
#ifndef _WIN32
    // Characters the code page lacks (KOI8-R has no guillemets) become question marks.
    const char* written_in = kind.written_in ? kind.written_in : kind.charset;
    if (TextEncoding::ForCharset(written_in).kind() != TextEncoding::Kind::kUtf8)
      text = ConvertCharset(text, "UTF-8", written_in, "?");
#endif
    bytes += files.emplace_back(std::move(text)).size();
  }
  std::string out(kTextSize * 2, '\0');
  for (auto _ : state) {
    for (const std::string& text : files) {
      // Outside UTF-8, a line whose trimming may cut a UTF-8 character is taken as one that
      // is not UTF-8 as a whole: the kernel goes through it all, as through genuine text.
      Flattener f(encoding, kernel, [](std::uint64_t) { return false; });
      const FeedResult r = f.Feed(text.data(), text.size(), true, out.data());
      if (r.status != FeedResult::Status::kOk) state.SkipWithError("the text was refused");
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Registers one benchmark per kind of text for `kernel`.
void RegisterFor(FlattenKernel kernel) {
  static const Kind kinds[] = {
      {"CssAndJs", CssAndJs, "UTF-8"},
      {"MinifiedJs", MinifiedJs, "UTF-8"},
      {"WhiteSpaceHeavy", WhiteSpaceHeavy, "UTF-8"},
      {"Cyrillic", Cyrillic, "UTF-8"},
      {"UnusualSpacing", UnusualSpacing, "UTF-8"},
#ifndef _WIN32  // made with iconv
      {"CssAndJsCp1251", CssAndJs, "CP1251"},
      {"CyrillicCp1251", Cyrillic, "CP1251"},
      {"CyrillicKoi8r", Cyrillic, "KOI8-R"},
      // A UTF-8 file read in the code page, as a Russian system reads every file.
      {"CyrillicUtf8AsCp1251", Cyrillic, "CP1251", "UTF-8"},
      {"UnusualSpacingUtf8AsCp1251", UnusualSpacing, "CP1251", "UTF-8"},
      {"JapaneseShiftJis", Japanese, "SHIFT_JIS"},
      {"ChineseGb18030", Chinese, "GB18030"},
      {"KoreanEucKr", Korean, "EUC-KR"},
      {"ChineseBig5", TraditionalChinese, "BIG5"},
#endif
  };
  for (const Kind& kind : kinds)
    benchmark::RegisterBenchmark(
        (std::string(kind.name) + "/" + std::string(KernelName(kernel))).c_str(), Flatten, kind,
        kernel);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  for (qv::FlattenKernel kernel : qv::KernelsHere()) qv::RegisterFor(kernel);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
