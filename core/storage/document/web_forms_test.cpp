/*
 * Tests the three web form operations of an entry: taking values and a template from a captured
 * form, writing current values back into the stored form, and filling a page for auto-completion.
 * Small builders turn lists of inputs into form XML, and Inputs parses a result back into name and
 * text pairs, so the checks do not depend on how the XML is laid out. The template links the
 * operations: loading builds it, while updating and completing use its placeholders to decide
 * which input gets which value.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/storage/classlib/xml_parser.h"
#include "core/storage/document/entry_item.h"

namespace kx {
namespace {

struct Input {
  std::string name;  // empty: no name attribute
  std::string type;
  std::string value;
};

// Name, type and value go in without escaping, so they must not contain markup characters. A test
// that needs such characters sets them on the entry instead.
std::string InputXml(const Input& in) {
  std::string xml = "<input";
  if (!in.name.empty()) xml += " name=\"" + in.name + "\"";
  xml += " type=\"" + in.type + "\">" + in.value + "</input>";
  return xml;
}

// A page of forms; an empty form has a "fields" element without inputs.
std::string Page(const std::vector<std::vector<Input>>& forms) {
  std::string xml = "<forms>";
  for (const auto& form : forms) {
    xml += "<form><fields>";
    for (const Input& in : form) xml += InputXml(in);
    xml += "</fields></form>";
  }
  return xml + "</forms>";
}

// Name and text of every input, in document order.
std::vector<std::pair<std::string, std::string>> Inputs(const std::string& xml) {
  TXmlParser parser;
  parser.LoadText(xml);
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& form : parser.Root().ChildNodes()) {
    // Forms without "fields" are passed over, so positions in the result count only inputs that
    // exist.
    if (const TXmlNode* fields = form->Find("fields")) {
      for (const auto& input : fields->ChildNodes()) inputs.emplace_back(input->GetAttribute("name"), input->Text);
    }
  }
  return inputs;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---- taking a form over --------------------------------------------------------------------

TEST(WebFormsTest, LoadFromWebFormTakesUserPasswordAndFields) {
  TInfo2Item entry;
  // The first text input becomes "<USER>" and the first password "<PASS>". "pin" has type "TEXT",
  // which matches regardless of case, but "<USER>" is already taken, so it becomes a custom field.
  // The hidden and the empty input add nothing, and the last "<TAB>" gives way to "<ENTER>".
  entry.LoadFromWebForm(Page({{{"user", "text", "alice"},
                               {"pw", "password", "s3cret"},
                               {"pin", "TEXT", "1234"},
                               {"token", "hidden", "abc"},
                               {"empty", "text", ""}}}));
  EXPECT_EQ(entry.GetLogin(), "alice");
  EXPECT_EQ(entry.LoginId, "user");
  EXPECT_EQ(entry.GetPass(), "s3cret");
  EXPECT_EQ(entry.PassId, "pw");
  ASSERT_EQ(entry.Fields().Count(), 1u);
  EXPECT_EQ(entry.Fields().Items(0).name, "pin");
  EXPECT_EQ(entry.Fields().Items(0).InputId, "pin");
  EXPECT_EQ(entry.Fields().Items(0).GetValue(), "1234");
  EXPECT_EQ(entry.Template, "<USER><TAB><PASS><TAB><pin><ENTER>");
}

TEST(WebFormsTest, LoadFromWebFormNamesUnnamedInputsByPosition) {
  TInfo2Item entry;
  // The number in "fld_2" is the zero-based position within the form. The second password cannot
  // use "<PASS>" again, so it becomes a field under that generated name.
  entry.LoadFromWebForm(Page({{{"", "email", "a@b.example"}, {"", "password", "p1"}, {"", "password", "p2"}}}));
  EXPECT_EQ(entry.LoginId, "fld_0");
  EXPECT_EQ(entry.PassId, "fld_1");
  ASSERT_NE(entry.Fields().Find("fld_2"), nullptr);
  EXPECT_EQ(entry.Fields().Find("fld_2")->GetValue(), "p2");
  EXPECT_EQ(entry.Template, "<USER><TAB><PASS><TAB><fld_2><ENTER>");
}

TEST(WebFormsTest, AFormFromWhichNothingIsTakenKeepsTheTemplate) {
  // The first and last page return as soon as a form proves to have no inputs. The middle two are
  // walked to the end, but leave the new template empty, so it is not stored.
  const std::string pages[] = {
      Page({{}}),                                                          // no inputs
      Page({{{"user", "text", ""}, {"pw", "password", ""}}}),              // all empty
      Page({{{"remember", "checkbox", "on"}, {"t", "hidden", "x"}}}),      // none of a known type
      "<forms><form><nofields/></form></forms>",                           // no "fields"
  };
  for (const std::string& page : pages) {
    TInfo2Item entry;
    entry.Template = "<USER><ENTER>";
    entry.LoadFromWebForm(page);
    EXPECT_EQ(entry.Template, "<USER><ENTER>") << page;
    EXPECT_EQ(entry.Fields().Count(), 0u) << page;
  }
}

TEST(WebFormsTest, AFormWithoutInputsStopsTheTakeOver) {
  TInfo2Item entry;
  entry.Template = "old";
  // Login is set while the inputs are walked, but the template is assigned only after the last
  // form. The early return at the second form therefore leaves a new login beside the old
  // template.
  entry.LoadFromWebForm(Page({{{"user", "text", "alice"}}, {}, {{"pin", "text", "1"}}}));
  EXPECT_EQ(entry.GetLogin(), "alice") << "taken before the empty form";
  EXPECT_EQ(entry.Template, "old");
  EXPECT_EQ(entry.Fields().Count(), 0u) << "nothing after it";
}

// ---- writing the entry into its form ------------------------------------------------------

TEST(WebFormsTest, UpdateWebFormWritesTheCurrentValues) {
  TInfo2Item entry;
  // Loading builds the template that the update consumes, but does not store the XML; that is why
  // the same page is also passed to SetWebForm.
  entry.LoadFromWebForm(Page({{{"user", "text", "alice"}, {"pw", "password", "old"}, {"pin", "text", "1234"},
                               {"t", "hidden", "keep"}}}));
  entry.SetWebForm(Page({{{"user", "text", "alice"}, {"pw", "password", "old"}, {"pin", "text", "1234"},
                          {"t", "hidden", "keep"}}}));
  entry.SetLogin("bob");
  // The markup characters check that the value is escaped on writing and comes back unchanged on
  // parsing.
  entry.SetPass("new & <secret>");
  // "<USER>" is used up by the first text input, so "pin" gets its value through the field lookup
  // by name.
  entry.Fields().Find("pin")->SetValue("9876");
  entry.UpdateWebForm();
  EXPECT_EQ(Inputs(entry.GetWebForm()),
            (Pairs{{"user", "bob"}, {"pw", "new & <secret>"}, {"pin", "9876"}, {"t", "keep"}}));
}

// The stored form is cleared before any parsing, so each early return leaves it empty, and an
// exception from the parser is caught and ends the same way.
TEST(WebFormsTest, UpdateWebFormFailuresLeaveNoForm) {
  const std::string forms[] = {
      Page({{{"user", "text", "a"}}, {}}),  // a form without inputs
      "not xml",
      "",
  };
  for (const std::string& form : forms) {
    TInfo2Item entry;
    entry.SetLogin("alice");
    entry.SetWebForm(form);
    EXPECT_NO_THROW(entry.UpdateWebForm()) << form;
    EXPECT_TRUE(entry.WebFormData.empty()) << form;
  }
}

TEST(WebFormsTest, UpdateWebFormStoresOnlyFormsBelow2048Characters) {
  auto update = [](std::size_t padding) {
    TInfo2Item entry;
    entry.SetLogin("alice");
    entry.SetWebForm(Page({{{"user", "text", "x"}, {"pad", "hidden", std::string(padding, 'p')}}}));
    entry.UpdateWebForm();
    return entry.GetWebForm();
  };
  // One padding character gives base + 1, hence the subtraction. The padding is the only part that
  // differs between calls, so a padding of 2047 - base yields exactly 2,047 characters.
  const std::size_t base = update(1).size() - 1;  // the text without the padding
  // Keeps the unsigned subtractions below from wrapping round to a huge padding.
  ASSERT_LT(base, 2047u);
  EXPECT_EQ(update(2047 - base).size(), 2047u) << "2,047 characters are kept";
  EXPECT_EQ(update(2048 - base), "") << "2,048 characters are not";
  // Characters, not bytes: 1,000 two-byte characters stay below the limit.
  std::string wide;
  // Each pair of bytes is one UTF-16 unit. The padding alone takes 2,000 bytes and the markup
  // lifts the text above 2,048 bytes, yet it counts as only 1,000 units plus markup.
  for (int i = 0; i < 1000; ++i) wide += "\xC3\xA4";
  TInfo2Item entry;
  entry.SetWebForm(Page({{{"user", "text", "x"}, {"pad", "hidden", wide}}}));
  entry.UpdateWebForm();
  EXPECT_NE(entry.GetWebForm(), "");
}

// ---- auto-completion -----------------------------------------------------------------------

TEST(WebFormsTest, CompleteWebFormByTemplate) {
  TInfo2Item entry;
  entry.SetLogin("alice");
  entry.SetPass("s3cret");
  entry.Template = "<USER><TAB><PASS><TAB><PIN><ENTER>";
  TPswField& pin = entry.Fields().Add();
  pin.name = "PIN";
  pin.SetValue("1234");
  // No input names are remembered, so the template alone decides. "<USER>" fills "a"; "<PASS>"
  // passes over "a2" to reach "p"; "<PIN>" goes on from there and fills "b". "a2" stays empty
  // because the cursor does not go back, and "c" because no placeholder is left.
  std::string xml = Page({{{"t", "hidden", ""},
                           {"a", "text", ""},
                           {"a2", "email", ""},
                           {"p", "password", ""},
                           {"b", "number", ""},
                           {"c", "text", ""}}});
  entry.CompleteWebForm(xml);
  EXPECT_EQ(Inputs(xml), (Pairs{{"t", ""}, {"a", "alice"}, {"a2", ""}, {"p", "s3cret"}, {"b", "1234"}, {"c", ""}}));
}

TEST(WebFormsTest, CompleteWebFormByInputNames) {
  TInfo2Item entry;
  entry.SetLogin("alice");
  entry.SetPass("s3cret");
  entry.LoginId = "login";
  entry.PassId = "pwd";
  // Names match regardless of case, so "LOGIN" is filled, while the hidden "login" is excluded.
  // Every match gets the value, including the one in the second form.
  std::string xml = Page({{{"q", "text", ""}, {"LOGIN", "text", ""}, {"login", "hidden", ""}},
                          {{"pwd", "password", ""}, {"login", "email", ""}}});
  entry.CompleteWebForm(xml);
  // Both placed by name: the template does not run, so "q" stays empty.
  EXPECT_EQ(Inputs(xml), (Pairs{{"q", ""}, {"LOGIN", "alice"}, {"login", ""}, {"pwd", "s3cret"}, {"login", "alice"}}));
}

TEST(WebFormsTest, CompleteWebFormFillsTheRestByTemplate) {
  TInfo2Item entry;
  entry.SetLogin("alice");
  entry.SetPass("s3cret");
  entry.LoginId = "login";  // found on the page
  entry.PassId = "gone";    // not on the page
  // The missing password name starts the template step. "<USER>" yields no value and so does not
  // move the cursor; "<PASS>" then skips both text inputs and fills "pw".
  std::string xml = Page({{{"login", "text", ""}, {"other", "text", ""}, {"pw", "password", ""}}});
  entry.CompleteWebForm(xml);  // default template
  // "<USER>" once placed looks for a custom field USER, which there is none of.
  EXPECT_EQ(Inputs(xml), (Pairs{{"login", "alice"}, {"other", ""}, {"pw", "s3cret"}}));
}

TEST(WebFormsTest, CompleteWebFormGivesOneLine) {
  TInfo2Item entry;
  TPswField& note = entry.Fields().Add();
  note.name = "note";
  // The field is placed by input name. The template step still runs, since login and password were
  // not placed, but both are empty and overwrite nothing.
  note.InputId = "n";
  note.SetValue("line one\r\nline two");
  // Line breaks occur both between elements and inside the value; each CR LF pair in the finished
  // text becomes one space.
  std::string xml = "<forms>\r\n<form><fields><input name=\"n\" type=\"text\"></input></fields></form>\r\n</forms>";
  entry.CompleteWebForm(xml);
  EXPECT_EQ(xml.find('\r'), std::string::npos) << xml;
  EXPECT_EQ(xml.find('\n'), std::string::npos) << xml;
  EXPECT_NE(xml.find("line one line two"), std::string::npos) << xml;
  // With start position 0, rfind can match only at the beginning. The input has no XML
  // declaration, so the one expected here is added when the document is written out.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?> <forms>", 0), 0u) << xml;
}

}  // namespace
}  // namespace kx
