// The system's XML reader against pugixml on the same document, and the settings container's
// save and load of a 1 MB body.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>

#include "core/base/stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "tests/support/settings_test_classes.h"

namespace {

// About 5 MB: 10,000 entries shaped like those of a database document.
const std::string& EntriesDocument() {
  static const std::string doc = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<database version=\"15.0\">\r\n";
    for (int i = 0; i < 10000; ++i) {
      const std::string n = std::to_string(i);
      s += "<entry id=\"6F9619FF-8B86-D011-B42D-00C04FC9" + std::to_string(10000 + i) +
           "\" class=\"1\" created=\"45000,25\" modified=\"45100,5\" icon=\"3\">";
      s += "<title>Entry number " + n + " &amp; friends</title>";
      s += "<username>dGhpcyBpcyBhIHByb3RlY3RlZCB1c2VyIG5hbWUgZm9yIGVudHJ5IA==" + n + "</username>";
      s += "<password>cHJvdGVjdGVkIHBhc3N3b3JkIHRleHQgb2YgYSBmaXhlZCBsZW5ndGggZm9yIHRoZSBiZW5jaA==</password>";
      s += "<url>https://intranet.example.com/login?user=" + n + "&amp;x=1</url>";
      s += "<comment>" + std::string(180, 'c') + "</comment>";
      s += "<customfield name=\"PIN\" hidden=\"true\">MTIzNDU2Nzg5MDEyMzQ1Ng==</customfield>";
      s += "<customfield name=\"Account\" hidden=\"false\">" + std::string(40, 'a') + "</customfield>";
      s += "</entry>\r\n";
    }
    s += "</database>";
    return s;
  }();
  return doc;
}

void BM_XmlParser_Entries(benchmark::State& state) {
  const std::string& doc = EntriesDocument();
  for (auto _ : state) {
    kx::TXmlParser parser;
    parser.LoadText(doc);
    benchmark::DoNotOptimize(parser.Root().ChildNodes().Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_XmlParser_Entries)->Unit(benchmark::kMillisecond);

void BM_XmlParser_EntriesFromStream(benchmark::State& state) {
  const std::string& doc = EntriesDocument();
  kx::MemoryStream stream(doc);
  for (auto _ : state) {
    stream.Rewind();
    kx::TXmlParser parser;
    parser.LoadFromStream(stream);
    benchmark::DoNotOptimize(parser.Root().ChildNodes().Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_XmlParser_EntriesFromStream)->Unit(benchmark::kMillisecond);

void BM_Pugixml_Entries(benchmark::State& state) {
  const std::string& doc = EntriesDocument();
  for (auto _ : state) {
    pugi::xml_document xml;
    xml.load_buffer(doc.data(), doc.size());
    benchmark::DoNotOptimize(xml.first_child());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Pugixml_Entries)->Unit(benchmark::kMillisecond);

// A container whose body is about 1 MB: 16,000 lines of 60 characters.
void FillMegabyte(kx::test::TTestContainer& c) {
  for (int i = 0; i < 16000; ++i) c.Lines.Add(std::string(52, 'x') + std::to_string(10000000 + i));
}

void BM_SettingsContainer_Save1MB(benchmark::State& state) {
  kx::test::TTestContainer c;
  FillMegabyte(c);
  kx::MemoryStream first;
  c.SaveToStream(first);  // the header and key are made once, as for a loaded file
  for (auto _ : state) {
    kx::MemoryStream out;
    c.SaveToStream(out);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * first.Size()));
}
BENCHMARK(BM_SettingsContainer_Save1MB)->Unit(benchmark::kMillisecond);

void BM_SettingsContainer_Load1MB(benchmark::State& state) {
  kx::test::TTestContainer c;
  FillMegabyte(c);
  kx::MemoryStream file;
  c.SaveToStream(file);
  for (auto _ : state) {
    file.Rewind();
    kx::test::TTestContainer d;
    d.LoadFromStream(file);
    benchmark::DoNotOptimize(d.Lines.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.Size()));
}
BENCHMARK(BM_SettingsContainer_Load1MB)->Unit(benchmark::kMillisecond);

}  // namespace
