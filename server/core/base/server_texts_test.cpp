/*
 * Pins the lookup and language-switching behaviour of the translation table. Two tests build one
 * ServerTexts per language and compare literal texts, then sweep a range of event ids for gaps.
 * The last drives ServerTranslator through a valid and a refused switch while holding an older
 * snapshot.
 */
#include "server/core/base/server_texts.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(ServerTextsTest, EventDescriptionsInBothLanguages) {
  const ServerTexts en(kLanguageEnglish), de(kLanguageGerman);
  EXPECT_EQ(en.EventText(101), "Log on with a client application.");
  EXPECT_EQ(en.EventText(204), "Opening the database.");
  EXPECT_EQ(en.EventText(604), "Modifing the Default Server Policies.");
  EXPECT_EQ(en.EventText(708), "Object has been updated by synchronizing with Active Directory.");
  EXPECT_EQ(de.EventText(101), "Anmeldung mit einer Client-Anwendung.");
  // These ids have no description, and both languages must answer with an empty text; 65535 is the
  // largest value the parameter type holds.
  for (std::uint16_t id : {0, 100, 620, 622, 623, 624, 643, 801, 802, 803, 65535}) {
    EXPECT_EQ(en.EventText(id), "") << id;
    EXPECT_EQ(de.EventText(id), "") << id;
  }
}

TEST(ServerTextsTest, EveryEventTextAndProcessTextHasBothColumns) {
  const ServerTexts en(kLanguageEnglish), de(kLanguageGerman);
  for (int id = 0; id < 1000; ++id) {
    // Ids without a text identifier are skipped, so a description missing from just one column
    // fails here.
    if (EventTextId(std::uint16_t(id)).empty()) continue;
    EXPECT_FALSE(en.EventText(std::uint16_t(id)).empty()) << id;
    EXPECT_FALSE(de.EventText(std::uint16_t(id)).empty()) << id;
  }
  EXPECT_EQ(en.Text("strRSP_PASSWORD_ERROR_IP"), "IP is not authorized.");
  EXPECT_EQ(en.Text("strDEF_ADMIN_DESC"), "Administrator (built-in account)");
  EXPECT_EQ(en.Text("IDS_253"), "Error writing log message: ");
  EXPECT_EQ(en.Text("no such id"), "");
}

TEST(ServerTextsTest, TranslatorSwitchesWholeAndRefusesUnknownLanguages) {
  ServerTranslator translator;
  const auto english = translator.Current();
  translator.SetActiveLanguage(kLanguageGerman);
  EXPECT_EQ(translator.Current()->Text("strSConnected"), "Verbunden");
  EXPECT_EQ(english->Text("strSConnected"), "Connected");  // an earlier snapshot stays whole
  // Language 3 has no column, so the switch must raise and leave German active.
  EXPECT_ANY_THROW(translator.SetActiveLanguage(3));
  EXPECT_EQ(translator.ActiveLanguage(), kLanguageGerman);
}

}  // namespace
}  // namespace kx
