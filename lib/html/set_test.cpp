// Building a set from files, looking definitions up, and rendering from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "html/internal/test_util.h"
#include "html/template_set.h"

namespace html {
namespace {

// Folds failure into the returned text, so a test that compares strings shows the error message in
// its diff. Output beginning with "ERROR" therefore means that the rendering failed.
std::string render(const TemplateSet& set, std::string_view name, const Value& data = Value()) {
  std::string out;
  if (auto r = set.Render(name, data, out); !r) return "ERROR " + r.error().message;
  return out;
}

// Three names are defined again by a later file, and only "page" has content there. The second
// "foot" holds white space and a comment and the second "side" nothing at all, so both keep their
// first text.
TEST(HtmlSet, LaterDefinitionsReplaceEarlierOnesUnlessBlank) {
  const std::vector<SourceFile> files = {
      {"web/tpl/base.html",
       "{{define \"page\"}}tpl page{{end}}{{define \"foot\"}}tpl foot{{end}}"
       "{{define \"side\"}}tpl side{{end}}"},
      {"web/tpl/home.html",
       "home: {{template \"page\"}} {{template \"foot\"}} {{template \"side\"}}"},
      {"web/data/over.html",
       "{{define \"page\"}}data page{{end}}"
       "{{define \"foot\"}}  {{/* nothing */}}\n{{end}}{{define \"side\"}}{{end}}"},
  };
  auto set = TemplateSet::Parse(files);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(render(*set, "home.html"), "home: data page tpl foot tpl side");
  EXPECT_EQ(render(*set, "page"), "data page");
}

// The directory part of a path is dropped: "dir/only.html" is found as "only.html" and not under
// its full path. The text of home.html outside its define is empty, yet the name still exists.
TEST(HtmlSet, FileTextIsNamedByBaseName) {
  const std::vector<SourceFile> files = {
      {"web/tpl/home.html", "{{define \"homeHTML\"}}<h1>{{.title}}</h1>{{end}}"},
      {"dir/only.html", "own {{.}}"},
  };
  auto set = TemplateSet::Parse(files);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_TRUE(set->Has("homeHTML"));
  EXPECT_TRUE(set->Has("home.html"));  // blank, but present
  EXPECT_TRUE(set->Has("only.html"));
  EXPECT_FALSE(set->Has("dir/only.html"));
  EXPECT_EQ(render(*set, "only.html", Value("<x>")), "own &lt;x&gt;");
  EXPECT_EQ(render(*set, "homeHTML", Value(Map{{"title", Value("Pocetna")}})), "<h1>Pocetna</h1>");
}

// Here the earlier definition comes from an explicit define whose name equals a later file's base
// name. That file holds only white space and a comment, so "from a" survives.
TEST(HtmlSet, BlankFileTextDoesNotReplaceADefinition) {
  const std::vector<SourceFile> files = {
      {"a.html", "{{define \"b.html\"}}from a{{end}}"},
      {"b.html", "\n  {{/* only comments */}}\n"},
  };
  auto set = TemplateSet::Parse(files);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(render(*set, "b.html"), "from a");
}

TEST(HtmlSet, Errors) {
  const std::vector<std::pair<std::vector<SourceFile>, std::string>> cases = {
      {{}, "no template files to parse"},
      {{{"web/tpl/x.html", "{{define \"a\"}}1{{end}}\n{{define \"a\"}}2{{end}}"}},
       "web/tpl/x.html:2: template \"a\" defined twice in this file"},
      {{{"x.html", "{{define \"a\"}}{{end}}{{define \"a\"}}{{end}}"}},
       "x.html:1: template \"a\" defined twice in this file"},
      {{{"x.html", "text{{define \"x.html\"}}1{{end}}"}},
       "x.html:1: template \"x.html\" defined twice in this file"},
      {{{"ok.html", "fine"}, {"bad.html", "\n\n{{if}}"}}, "bad.html:3: missing value for if"},
  };
  for (const auto& [files, want] : cases) {
    auto set = TemplateSet::Parse(files);
    // Streams the wanted message so that a case that parses after all can be told from the others.
    ASSERT_FALSE(set) << want;
    EXPECT_EQ(set.error().message, want);
  }
}

// Both files define "x", so the result "B" shows that paths are read in the order given. The
// failing lists each start with a readable file: one bad path is enough to fail the whole call.
TEST(HtmlSet, ParseFilesReadsInOrderAndReportsReadFailures) {
  const auto dir = std::filesystem::temp_directory_path() / "html_set_test";
  // Accepts a directory that already exists, and the streams below truncate, so leftovers of an
  // earlier run do no harm.
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.html").string();
  const std::string b = (dir / "b.html").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before ParseFiles opens it.
  std::ofstream(a) << "{{define \"x\"}}A{{end}}";
  std::ofstream(b) << "{{define \"x\"}}B{{end}}";
  const std::vector<std::string> paths = {a, b};
  auto set = TemplateSet::ParseFiles(paths);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(render(*set, "x"), "B");
  const std::vector<std::string> missing = {a, (dir / "nope.html").string()};
  auto failed = TemplateSet::ParseFiles(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "open " + missing[1] + ": No such file or directory");
  const std::string subdir = (dir / "sub.html").string();
  // A directory with a file-like name, to show that the kind of the path decides and not its
  // extension.
  std::filesystem::create_directories(subdir);
  const std::vector<std::string> withDir = {a, subdir};
  auto dirFailed = TemplateSet::ParseFiles(withDir);
  ASSERT_FALSE(dirFailed);
  EXPECT_EQ(dirFailed.error().message, "read " + subdir + ": is a directory");
  std::filesystem::remove_all(dir);
}

// Covers a failure before anything is written, the unknown name, and one in the middle of a page,
// where "start " precedes the action that fails. In both cases "before" must remain exactly.
TEST(HtmlSet, RenderingAMissingDefinitionOrFailingLeavesTheOutputAlone) {
  const SourceFile file{"t.html", "start {{.Nope}}"};
  auto set = TemplateSet::Parse({&file, 1});
  ASSERT_TRUE(set) << set.error().message;
  std::string out = "before";
  auto missing = set->Render("homeHTML", Value(), out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "template \"homeHTML\" is not defined");
  // The data is a record because a missing map key would print nothing instead of failing.
  auto failed = set->Render("t.html", Value(Record{{"ID", Value(1)}}), out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "t.html:1: can't evaluate field Nope in type record");
  EXPECT_EQ(out, "before");
}

// Atomic because the threaded test below makes paragraphs on several threads. Tests share the
// counter, so one that checks it must reset it first.
std::atomic<int> paragraphsMade{0};

Markup paragraph(std::string_view text) {
  ++paragraphsMade;
  return Markup("<p>" + std::string(text) + "</p>");
}

// The same value goes into both renderings. With show false the count stays 0; with show true the
// markup is printed twice, yet the count is 1.
TEST(HtmlSet, DeferredMarkupIsMadeOnceWhenFirstPrinted) {
  const SourceFile file{"t.html", "{{if .show}}{{.m}}{{.m}}{{end}}"};
  auto set = TemplateSet::Parse({&file, 1});
  ASSERT_TRUE(set) << set.error().message;
  paragraphsMade = 0;
  const Value m(Markup::Deferred(nullptr, "x", paragraph));
  EXPECT_EQ(render(*set, "t.html", Value(Map{{"show", Value(false)}, {"m", m}})), "");
  EXPECT_EQ(paragraphsMade, 0);
  EXPECT_EQ(render(*set, "t.html", Value(Map{{"show", Value(true)}, {"m", m}})),
            "<p>x</p><p>x</p>");
  EXPECT_EQ(paragraphsMade, 1);
}

std::atomic<int> textsMade{0};

// `text`, made when it is first read.
Value countedText(std::string text) {
  // The closure owns the string, so the value does not depend on the caller's copy. The lambda is
  // not mutable, so returning the text copies it and leaves the captured one intact.
  return Value(tmpl::Text::Deferred([text = std::move(text)] {
    ++textsMade;
    return text;
  }));
}

// A deferred text prints as the same text given outright, in every construct and context, and is
// made once for all of them; a page that never reads it does not make it.
TEST(HtmlSet, DeferredTextPrintsAsTheTextItselfAndIsMadeOnce) {
  // Mixes markup characters, both kinds of quote, spaces, a non-ASCII letter and URL punctuation,
  // so that the different contexts below have something to escape.
  const std::string text = "a<b & \"c\" 'd' é/?x=1";
  const std::string_view constructs[] = {
      "{{.t}}",
      "<p title=\"{{.t}}\" class={{.t}}>",
      "<a href=\"/{{.t}}\">",
      "<script>var x = {{.t}}; var y = \"{{.t}}\";</script>",
      "<style>p { font-family: \"{{.t}}\" }</style>",
      "{{len .t}} {{index .t 0}} {{slice .t 1 3}}",
      "{{if .t}}y{{else}}n{{end}} {{with $x := .t}}{{$x}}{{end}} {{or .t 1}} {{and .t 2}}",
      "{{eq .t .same}} {{ne .t \"a\"}} {{lt .t \"b\"}} {{ge .t .same}}",
      "{{printf \"%q %x %5.3s %v %T\" .t .t .t .t .t}} {{print .t 1}} {{println .t}}",
      "{{.t | html}} {{js .t}} {{urlquery .t}} {{.t | printf \"%s!\"}}",
  };
  textsMade = 0;
  // Made once outside the loop and reused by all ten constructs, which is what gives the final
  // count of 1 its meaning.
  const Value deferred = countedText(text);
  for (const std::string_view construct : constructs) {
    const SourceFile file{"t.html", std::string(construct)};
    auto set = TemplateSet::Parse({&file, 1});
    ASSERT_TRUE(set) << set.error().message;
    // The reference output, rendered from the plain text. "same" is plain in both renderings, so
    // the comparisons also set a deferred text against an ordinary one.
    const std::string given =
        render(*set, "t.html", Value(Map{{"t", Value(text)}, {"same", Value(text)}}));
    // Two renderings that failed alike would compare equal and prove nothing, so the reference
    // must have succeeded. Searching backwards from position 0 tests only the prefix.
    ASSERT_EQ(given.rfind("ERROR", 0), std::string::npos) << construct << ": " << given;
    EXPECT_EQ(render(*set, "t.html", Value(Map{{"t", deferred}, {"same", Value(text)}})), given)
        << construct;
  }
  EXPECT_EQ(textsMade, 1);

  const SourceFile unread{"t.html", "{{if false}}{{.t}}{{end}}{{.other}}"};
  auto set = TemplateSet::Parse({&unread, 1});
  ASSERT_TRUE(set) << set.error().message;
  textsMade = 0;
  // Uses a fresh deferred text, since the one above has already been made and could not show
  // whether this page reads it.
  EXPECT_EQ(render(*set, "t.html", Value(Map{{"t", countedText(text)}, {"other", Value("o")}})),
            "o");
  EXPECT_EQ(textsMade, 0);
}

// Many threads render from one shared set and shared data, whose deferred markup the first of
// them makes; run under ThreadSanitizer (the tsan preset) this checks that rendering touches
// nothing mutable unguarded.
TEST(HtmlSet, RendersFromManyThreadsAtOnce) {
  const SourceFile file{
      "home.html",
      "{{define \"row\"}}<li><a href=\"/{{.ID}}/{{.Slug}}\">{{.Title}}</a>{{.Content}}</li>{{end}}"
      "<title>{{.title}}</title><ul>{{range .articles}}{{template \"row\" .}}{{end}}</ul>"
      "<script>var n = {{len .articles}};</script>"};
  auto built = TemplateSet::Parse({&file, 1});
  ASSERT_TRUE(built) << built.error().message;
  const TemplateSet shared = *built;  // copies share the set
  List articles;
  for (int i = 0; i < 20; ++i) {
    // Each article gets deferred markup of its own, which gives the threads twenty separate values
    // to race for.
    articles.emplace_back(Record{{"ID", Value(i)},
                                 {"Slug", Value("a b")},
                                 {"Title", Value("<t" + std::to_string(i) + ">")},
                                 {"Content", Value(Markup::Deferred(nullptr, "x", paragraph))}});
  }
  const Value data(Map{{"title", Value("Pocetna")}, {"articles", Value(std::move(articles))}});
  // The expected page is put together by hand. Rendering it here first would make the deferred
  // markup before the threads start, and their race for it would go untested.
  std::string want = "<title>Pocetna</title><ul>";
  for (int i = 0; i < 20; ++i) {
    // For i = 3 this gives a link to "/3/a%20b" with the text "&lt;t3&gt;": the slug is
    // percent-encoded, the title is HTML-escaped and the markup goes in raw.
    want += "<li><a href=\"/" + std::to_string(i) + "/a%20b\">&lt;t" + std::to_string(i) +
            "&gt;</a><p>x</p></li>";
  }
  // A number in a script is written with a space on either side, hence the two spaces after "=".
  want += "</ul><script>var n =  20 ;</script>";
  ASSERT_EQ(want.rfind("ERROR", 0), std::string::npos) << want;

  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes to its own element without a lock and the
  // vector never reallocates under them.
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const TemplateSet mine = shared;
      for (int k = 0; k < 50; ++k) {
        std::string out;
        // When Render fails it leaves the string empty, so the slot differs from the wanted page
        // and the main thread reports it.
        if (!mine.Render("home.html", data, out) || out != want) {
          got[t] = out;
          return;
        }
      }
      // Reached only after all 50 rounds matched.
      got[t] = want;
    });
  }
  // Joining comes before the results are read, as it makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace html
