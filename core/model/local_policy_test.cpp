/*
 * Exercises the policy container in three areas: its state (defaults, saving, loading, assigning),
 * the feature checks and the master-password rules. Storage tests run a container through a file
 * or AssignTo and compare source and result property by property. Feature tests hand CheckFeature
 * a host that records warnings instead of showing them, so a refusal is seen as one recorded text
 * plus EAbort. Rule tests call CheckMasterPassword directly and compare the complete message of
 * EPolicyViolation. The age tests run on a fake clock, which has to be set before history entries
 * are dated relative to Now().
 */
#include "core/model/local_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "core/storage/document/password_history.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

std::string Body(const TPolicyContainer& policy) { return WriteSettingsXml(policy); }

// Gives the properties of one sub-object as text, so that two sub-objects can be compared without
// naming their fields; a property added to the class later is then compared as soon as the writer
// knows it.
std::string Properties(const TPersistent& object) {
  std::string out;
  WritePropertiesXml(out, object);
  return out;
}

// Saves through the container's own file code and reads into a fresh container.
void SaveAndLoad(TPolicyContainer& policy, TPolicyContainer& back) {
  // Declared first so that the directory object outlives both the save and the load.
  test::TempDir dir;
  const auto file = dir / "default.localpolicy";
  policy.SaveToFile(file);
  // A fatal assertion in a helper leaves only the helper. After a failed load the calling test
  // still runs its comparisons, and their failures are then consequences of this one.
  ASSERT_TRUE(back.LoadFromFile(file));
}

// Compares with EXPECT throughout, so one run reports each part that differs. The component's own
// Tag is deliberately not compared, because it does not belong to the policy.
void ExpectSameProperties(const TPolicyContainer& a, const TPolicyContainer& b) {
  EXPECT_EQ(a.Active, b.Active);
  EXPECT_EQ(a.Token, b.Token);
  // Exact comparison works here because the fractions the tests use, .25 and .5, have an exact
  // binary form; a stamp such as 0.1 could differ in its last bits after a trip through text.
  EXPECT_EQ(a.TimeStamp, b.TimeStamp);
  // A property is written unless it holds its default, so equal texts mean equal values.
  EXPECT_EQ(Properties(a.MasterPassword), Properties(b.MasterPassword));
  // The text comparison has a blind spot: a property the writer did not know would be absent from
  // both texts and count as equal. Tests that change values therefore also look at some fields
  // directly.
  EXPECT_EQ(Properties(a.AllowedLocations), Properties(b.AllowedLocations));
  EXPECT_EQ(Properties(a.ActionPolicy), Properties(b.ActionPolicy));
  EXPECT_EQ(Properties(a.OptionsPolicy), Properties(b.OptionsPolicy));
}

// ---- state and storage ----------------------------------------------------------------------

TEST(PolicyContainer, ANewContainerIsNotActiveAndHoldsTheDefaults) {
  TPolicyContainer policy;
  EXPECT_FALSE(policy.Active);
  EXPECT_EQ(policy.Token, "");
  EXPECT_EQ(policy.TimeStamp, 0);
  const auto& mp = policy.MasterPassword;
  // The numbers, flags and group bits are widened to one integer type so that a single comparison
  // covers the class. Both lists follow the declaration order of the fields, and a new field has
  // to be added at the same position in each.
  EXPECT_EQ(std::vector<std::int64_t>({mp.History, mp.MaxAge, mp.MinAge, mp.MinLength, mp.MeetCompexity,
                                       mp.IncludeAll, mp.IncludeAtLeast, mp.SelectedGroups, mp.MinGroups}),
            std::vector<std::int64_t>({24, 42, 1, 8, 1, 0, 1, 15, 3}));
  const auto& loc = policy.AllowedLocations;
  EXPECT_EQ(std::vector<bool>({loc.Local, loc.USB, loc.Internet, loc.KXServer, loc.Dropbox, loc.GDrive, loc.OneDrive,
                               loc.Box, loc.HiDrive}),
            std::vector<bool>({true, false, false, true, false, false, false, false, false}));
  const auto& act = policy.ActionPolicy;
  EXPECT_EQ(std::vector<bool>({act.ExportEnabled, act.PrintEnabled, act.SynchronizeEnabled, act.ExternalEncryptEnabled,
                               act.ExternalDecryptEnabled, act.ExternalEraseEnabled, act.CopyToClipboardEnabled,
                               act.TANsEnabled, act.SecondPassEnabled}),
            std::vector<bool>({false, false, false, false, false, false, true, true, true}));
  const auto& opt = policy.OptionsPolicy;
  // The value -1 occurs only in the signed 32-bit options, as the byte options cannot hold it.
  // ShowPassword and ClipCMA are the two byte options that do not start at 0 (undefined): they
  // start at 2 (disabled) and 1 (enabled).
  EXPECT_EQ(std::vector<std::int64_t>({opt.UseLastFileAtStart, opt.StoreMRU, opt.ShowPassword, opt.CloseSessionChange,
                                       opt.CloseSuspend, opt.CloseAutoMinimize, opt.CloseOnMinimize, opt.CloseIdle,
                                       opt.AutoSave, opt.BackupOnSave, opt.BackupOnOpen, opt.NumberOfBackups,
                                       opt.AutoDeleteISFile, opt.StoreServerFile, opt.Expiration, opt.UpdateMode,
                                       opt.UpdateInterval, opt.ClipDel, opt.ClipCMA, opt.DefaultAuthMode,
                                       opt.InternetProtocol, opt.UseAddOnPassword}),
            std::vector<std::int64_t>({0, 0, 2, 0, 0, 0, 0, 300, 0, 0, 0, 0, 0, 0, -1, 2, 1, 60, 1, -1, -1, 0}));
}

TEST(PolicyContainer, TheDefaultContainerWritesOnlyWhatIsAlwaysWrittenAndReadsBackEqual) {
  TPolicyContainer policy;
  // Pins the stored form exactly. Most defaults are left out (History 24, for instance), so
  // changing such a default in the class also changes what existing files mean. MinAge and
  // MinLength are written although they hold 1 and 8, and the four sub-objects keep their elements
  // even when these are empty.
  EXPECT_EQ(Body(policy),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><kxsettings>"
            "<property name=\"Active\" type=\"Boolean\" kind=\"3\">False</property>"
            "<property name=\"MasterPassword\" type=\"TMasterPasswordPolicy\" kind=\"7\">"
            "<property name=\"MinAge\" type=\"Integer\" kind=\"1\">1</property>"
            "<property name=\"MinLength\" type=\"Integer\" kind=\"1\">8</property></property>"
            "<property name=\"AllowedLocations\" type=\"TAllowedLocations\" kind=\"7\"></property>"
            "<property name=\"ActionPolicy\" type=\"TActionPolicy\" kind=\"7\"></property>"
            "<property name=\"OptionsPolicy\" type=\"TOptionsPolicy\" kind=\"7\"></property>"
            "</kxsettings>");
  TPolicyContainer back;
  SaveAndLoad(policy, back);
  ExpectSameProperties(policy, back);
}

// Runs the round trip under a German locale, where the decimal separator is a comma, so that
// writing and reading a fractional TimeStamp must agree on it.
class PolicyRoundTrip : public test::GermanLocaleTest {};

TEST_F(PolicyRoundTrip, ChangedPropertiesOfEveryPartReadBack) {
  // Each entry moves one property off its default; a value equal to the default would prove
  // nothing. The token holds <, & and > to show that markup characters are escaped and restored,
  // Expiration goes from -1 to 0, and CloseIdle becomes negative.
  const std::vector<std::function<void(TPolicyContainer&)>> changes = {
      [](TPolicyContainer& p) { p.Active = true; },
      [](TPolicyContainer& p) { p.Token = "4F2A<&>"; },
      [](TPolicyContainer& p) { p.TimeStamp = 45000.25; },
      [](TPolicyContainer& p) { p.MasterPassword.History = 0; },
      [](TPolicyContainer& p) { p.MasterPassword.MinAge = 0; },
      [](TPolicyContainer& p) { p.MasterPassword.MeetCompexity = false; },
      [](TPolicyContainer& p) { p.MasterPassword.IncludeAll = true; },
      [](TPolicyContainer& p) { p.MasterPassword.SelectedGroups = 3; },
      [](TPolicyContainer& p) { p.AllowedLocations.Local = false; },
      [](TPolicyContainer& p) { p.AllowedLocations.HiDrive = true; },
      [](TPolicyContainer& p) { p.ActionPolicy.TANsEnabled = false; },
      [](TPolicyContainer& p) { p.ActionPolicy.ExportEnabled = true; },
      [](TPolicyContainer& p) { p.OptionsPolicy.Expiration = 0; },
      [](TPolicyContainer& p) { p.OptionsPolicy.ClipCMA = 2; },
      [](TPolicyContainer& p) { p.OptionsPolicy.CloseIdle = -5; },
  };
  // One save for all of them: every property is compared, so none can hide another.
  TPolicyContainer policy;
  for (const auto& change : changes) change(policy);
  TPolicyContainer back;
  SaveAndLoad(policy, back);
  ExpectSameProperties(policy, back);
  // Direct checks of loaded values, one of them in a sub-object that goes from true to false. They
  // would fail even if a property were missing from both texts that ExpectSameProperties compares.
  EXPECT_TRUE(back.Active);
  EXPECT_FALSE(back.AllowedLocations.Local);
  EXPECT_EQ(back.OptionsPolicy.CloseIdle, -5);
  TPolicyContainer stamped;
  stamped.TimeStamp = 45000.25;
  // The stamp is stored with the decimal comma of the locale, so 45000.25 appears as 45000,25 in
  // the text.
  EXPECT_NE(Body(stamped).find(">45000,25<"), std::string::npos);
}

TEST(PolicyContainer, AssignCopiesEveryPropertyAndRefusesOtherClasses) {
  // The values set here differ from the defaults in each of the four sub-objects, so a sub-object
  // that was not copied would show up in the comparison.
  TPolicyContainer source;
  source.Active = true;
  source.Token = "token";
  source.TimeStamp = 45000.5;
  source.MasterPassword.IncludeAll = true;
  source.MasterPassword.MinGroups = 2;
  source.AllowedLocations.USB = true;
  source.ActionPolicy.SecondPassEnabled = false;
  source.OptionsPolicy.UseAddOnPassword = 1;
  source.Tag = 7;  // the component's own Tag is no part of the policy

  TPolicyContainer copy;
  // The direction is from the object to the argument: source is read and copy is overwritten.
  source.AssignTo(copy);
  ExpectSameProperties(source, copy);
  EXPECT_EQ(copy.Tag, 0);

  TActionPolicy actions;
  // Another TPersistent class satisfies the compiler, so the mismatch can only be found at run
  // time. The sub-objects refuse a foreign class in the same way as the container.
  EXPECT_THROW(source.AssignTo(actions), EConvertError);
  EXPECT_THROW(source.MasterPassword.AssignTo(actions), EConvertError);
}

TEST(PolicyContainer, CheckTokenIsCaseSensitive) {
  TPolicyContainer policy;
  // A container without a token accepts the empty text, so a match alone does not show that a
  // token has been set.
  EXPECT_TRUE(policy.CheckToken(""));
  policy.Token = "AbC1";
  EXPECT_TRUE(policy.CheckToken("AbC1"));
  EXPECT_FALSE(policy.CheckToken("abc1"));
  EXPECT_FALSE(policy.CheckToken(""));
}

// ---- feature checks -------------------------------------------------------------------------

class RecordingHost : public IPolicyHost {
public:
  const TPolicyTexts& Texts() const override { return texts; }
  void ShowWarning(const std::string& title, const std::string& message) override {
    // Recorded before the optional throw, so a test can still count the warning when showing it
    // fails.
    warnings.push_back(title + "|" + message);
    if (fail) throw Exception("no display");
  }
  TPolicyTexts texts;
  std::vector<std::string> warnings;
  bool fail = false;
};

// Ties a feature identifier to the switch that governs it. The accessor returns a reference, so a
// test can set the switch through it in whichever container it passes.
struct FeatureCase {
  std::uint32_t spid;
  std::function<bool&(TPolicyContainer&)> switch_of;
  bool location;  // the location text rather than the action text
};

// The lambdas need their explicit bool& return type: without it they would return a copy, which
// does not fit the function type of the table. TANsEnabled and SecondPassEnabled are not here
// because no feature identifier belongs to them. A new identifier with a switch needs a row here
// to be covered.
std::vector<FeatureCase> FeatureCases() {
  return {
      {spExternalEncrypt, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.ExternalEncryptEnabled; }, false},
      {spExternalDecrypt, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.ExternalDecryptEnabled; }, false},
      {spExternalErase, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.ExternalEraseEnabled; }, false},
      {spExport, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.ExportEnabled; }, false},
      {spPrint, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.PrintEnabled; }, false},
      {spSynchronize, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.SynchronizeEnabled; }, false},
      {spCopyToClipboard, [](TPolicyContainer& p) -> bool& { return p.ActionPolicy.CopyToClipboardEnabled; }, false},
      {spLocationLocal, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.Local; }, true},
      {spLocationInternet, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.Internet; }, true},
      {spLocationKXServer, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.KXServer; }, true},
      {spLocationUSB, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.USB; }, true},
      {spLocationDropbox, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.Dropbox; }, true},
      {spLocationGDrive, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.GDrive; }, true},
      {spLocationOneDrive, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.OneDrive; }, true},
      {spLocationBox, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.Box; }, true},
      {spLocationHiDrive, [](TPolicyContainer& p) -> bool& { return p.AllowedLocations.HiDrive; }, true},
  };
}

// Takes each switch in turn, sets it alone to off and asks for the whole table. With 16 rows that
// makes 15 allowed features and one refusal per round, which catches an identifier wired to the
// wrong switch.
TEST(PolicyCheckFeature, EachSwitchOffRefusesOnlyItsFeatureWithAWarningAndASilentAbort) {
  const auto cases = FeatureCases();
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.spid);
    TPolicyContainer policy;
    policy.Active = true;
    // The defaults are a mix of on and off, so the switches are first brought to one state and
    // only then is the tested one turned off.
    for (const auto& c : cases) c.switch_of(policy) = true;
    refused.switch_of(policy) = false;
    RecordingHost host;
    for (const auto& c : cases) {
      if (c.spid == refused.spid) continue;
      EXPECT_NO_THROW(policy.CheckFeature(c.spid, {}, host)) << c.spid;
    }
    // Checked before the refusal, so that the single warning counted afterwards can come only from
    // the refused feature.
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_THROW(policy.CheckFeature(refused.spid, {}, host), EAbort);
    ASSERT_EQ(host.warnings.size(), 1u);
    const auto& text = refused.location ? host.texts.LocationRefused : host.texts.ActionRefused;
    EXPECT_EQ(host.warnings[0], host.texts.Title + "|" + text);
  }
}

TEST(PolicyCheckFeature, AnInactivePolicyAllowsEverything) {
  TPolicyContainer policy;
  for (const auto& c : FeatureCases()) c.switch_of(policy) = false;
  // With these settings an active policy would refuse the password "short" (5 characters against
  // 100) and the old history entry, so passing shows that Active is looked at first.
  policy.MasterPassword.MinLength = 100;
  TMPHistoryItems history;
  history.Add();  // created at day 0: ages beyond any limit
  RecordingHost host;
  for (const auto& c : FeatureCases()) EXPECT_NO_THROW(policy.CheckFeature(c.spid, {}, host)) << c.spid;
  // The values of spNewMasterPassword, spUseDatabase and spChangeMasterPassword, which have no
  // switch and so are not in the table.
  for (const std::uint32_t spid : {0x30001u, 0x30002u, 0x30003u}) {
    EXPECT_NO_THROW(policy.CheckFeature(spid, {"short", &history}, host)) << spid;
  }
  EXPECT_TRUE(host.warnings.empty());
}

TEST(PolicyCheckFeature, UnknownFeaturesAreAllowedAndAFailingWarningStillAbortsSilently) {
  TPolicyContainer policy;
  policy.Active = true;
  RecordingHost host;
  // Neither number is in TPolicyFeature. An identifier that the policy does not know is let
  // through, even while the policy is active.
  EXPECT_NO_THROW(policy.CheckFeature(0x20001, {}, host));
  EXPECT_NO_THROW(policy.CheckFeature(0x50000, {}, host));
  host.fail = true;
  // Export is off by default. The host throws a plain Exception from its warning, yet the caller
  // must still receive EAbort, the only exception CheckFeature lets out.
  EXPECT_THROW(policy.CheckFeature(spExport, {}, host), EAbort);
  EXPECT_EQ(host.warnings.size(), 1u);
}

// Supplies an active policy, an empty history and a clock set to a chosen moment, so the ages do
// not depend on the day the tests run.
class PolicyAgeTest : public ::testing::Test {
protected:
  void SetUp() override {
    clock_->SetLocal({2024, 5, 6, 12, 0, 0, 0});
    policy_.Active = true;
  }
  // Adds an entry dated back by the given number of days, fractions included: 0.25 is six hours.
  // The entries go in from oldest to newest, as a real history grows. The static_cast is unchecked
  // and relies on the list creating TMPHistoryItem objects.
  void PasswordSetDaysAgo(double days) { static_cast<TMPHistoryItem&>(history_.Add()).Created = Now() - days; }

  test::ScopedFakeClock clock_;
  TPolicyContainer policy_;
  TMPHistoryItems history_;
  RecordingHost host_;
};

TEST_F(PolicyAgeTest, AnExpiredMasterPasswordRefusesTheDatabase) {
  PasswordSetDaysAgo(100);  // an older one: only the newest counts
  // 41 days is within the default MaxAge of 42, so the entry of 100 days must not matter.
  PasswordSetDaysAgo(41);
  EXPECT_NO_THROW(policy_.CheckFeature(spUseDatabase, {"", &history_}, host_));
  // Index 1 is the entry added last and is still the newer one. At 43 days it is past the limit of
  // 42.
  history_.Items(1).Created = Now() - 43;
  EXPECT_THROW(policy_.CheckFeature(spUseDatabase, {"", &history_}, host_), EAbort);
  ASSERT_EQ(host_.warnings.size(), 1u);
  EXPECT_EQ(host_.warnings[0], host_.texts.Title + "|" + host_.texts.PasswordExpired);
  // 0 turns the rule off, so the same 43-day-old password is accepted again.
  policy_.MasterPassword.MaxAge = 0;
  EXPECT_NO_THROW(policy_.CheckFeature(spUseDatabase, {"", &history_}, host_));
}

TEST_F(PolicyAgeTest, ATooRecentMasterPasswordStatesTheDaysToWait) {
  policy_.MasterPassword.MinAge = 3;
  // Six hours into a minimum of 3 days, 2.75 days remain; the text gives whole days and says 3.
  PasswordSetDaysAgo(0.25);
  EXPECT_THROW(policy_.CheckFeature(spChangeMasterPassword, {"", &history_}, host_), EAbort);
  ASSERT_EQ(host_.warnings.size(), 1u);
  EXPECT_EQ(host_.warnings[0], host_.texts.Title + "|The master password can be changed again in 3 day(s).");
  // 3.5 days is past the minimum of 3, so the change is allowed.
  history_.Items(0).Created = Now() - 3.5;
  EXPECT_NO_THROW(policy_.CheckFeature(spChangeMasterPassword, {"", &history_}, host_));
}

TEST_F(PolicyAgeTest, WithoutHistoryTheAgeChecksAreSkipped) {
  policy_.MasterPassword.MinAge = 3;
  // An empty history and a null one are both accepted: without an entry there is no date from
  // which an age could be taken.
  EXPECT_NO_THROW(policy_.CheckFeature(spUseDatabase, {"", &history_}, host_));
  EXPECT_NO_THROW(policy_.CheckFeature(spChangeMasterPassword, {"", &history_}, host_));
  EXPECT_NO_THROW(policy_.CheckFeature(spUseDatabase, {"", nullptr}, host_));
  EXPECT_TRUE(host_.warnings.empty());
}

TEST_F(PolicyAgeTest, ANewMasterPasswordIsCheckedAgainstTheRules) {
  // Eight characters from three groups (upper case, lower case, digit) just meet the default
  // rules.
  EXPECT_NO_THROW(policy_.CheckFeature(spNewMasterPassword, {"Abcdefg1", nullptr}, host_));
  EXPECT_THROW(policy_.CheckFeature(spNewMasterPassword, {"abc", nullptr}, host_), EAbort);
  ASSERT_EQ(host_.warnings.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // lines after the heading are left to the rule tests.
  EXPECT_EQ(host_.warnings[0].rfind(host_.texts.Title + "|" + host_.texts.Heading + "\r\n", 0), 0u);
}

// ---- master-password rules ------------------------------------------------------------------

struct PasswordCase {
  // Becomes part of the test name, so it must be unique in the table and consist of letters and
  // digits.
  const char* label;
  // May be empty, which keeps the default rules: 8 characters and 3 of the 4 groups.
  std::function<void(TMasterPasswordPolicy&)> rules;
  std::string password;
  std::vector<std::string> lines;  // the violations' lines after the heading; empty: passes
};

class MasterPasswordRules : public ::testing::TestWithParam<PasswordCase> {};

// The policy is left inactive here: CheckMasterPassword applies the rules whatever Active says,
// and only CheckFeature looks at that switch.
TEST_P(MasterPasswordRules, CollectsEveryViolation) {
  TPolicyContainer policy;
  // Calling an empty std::function throws, hence the test before the call.
  if (GetParam().rules) GetParam().rules(policy.MasterPassword);
  const TPolicyTexts texts;
  if (GetParam().lines.empty()) {
    EXPECT_NO_THROW(policy.CheckMasterPassword(SecureString(GetParam().password), nullptr, texts));
    return;
  }
  std::string expected = texts.Heading;
  // The message is the heading followed by one line per violation detail, separated by CR LF and
  // without a trailing break; the comparison is exact, so the order of the lines counts too.
  for (const auto& line : GetParam().lines) expected += "\r\n" + line;
  try {
    policy.CheckMasterPassword(SecureString(GetParam().password), nullptr, texts);
    ADD_FAILURE() << "no violation";
  } catch (const EPolicyViolation& e) {
    EXPECT_EQ(e.what(), expected);
  }
}

// Must stay above kAllFourGroups, which copies from it during start-up; objects in one source file
// are initialized in the order of their definitions.
const TPolicyTexts kTexts;
// The order in which the message lists the groups, upper case first, although the bit for lower
// case is the smaller one.
const std::vector<std::string> kAllFourGroups = {kTexts.UpperCase, kTexts.LowerCase, kTexts.Digits, kTexts.Special};

// Puts one line in front of others. Nested calls build a message with two violations, as for
// "abc", where the length line comes before the group lines.
std::vector<std::string> Lines(std::string first, std::vector<std::string> rest) {
  rest.insert(rest.begin(), std::move(first));
  return rest;
}

// Rows trace the defaults: "abc{}~ 1" has 8 characters in three groups, the space included in its
// length. In the non-ASCII row the two umlauts count toward the length of 8 but toward no group,
// leaving lower case and digit, 2 of 3. Its literal is split because the b after the hex escape
// would otherwise be read as part of it. The emoji row reaches 8 as 6 plus 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterPasswordRules,
    ::testing::Values(
        PasswordCase{"EightLowerCaseLettersLackGroups", {}, "abcdefgh",
                     Lines("It must contain characters of at least 3 of these 4 groups:", kAllFourGroups)},
        PasswordCase{"UpperLowerAndDigitPass", {}, "Abcdefg1", {}},
        PasswordCase{"SpecialCharactersCountAsAGroup", {}, "abc{}~ 1", {}},
        PasswordCase{"TooShortAndLackingGroups", {}, "abc",
                     Lines("It must have at least 8 characters.",
                           Lines("It must contain characters of at least 3 of these 4 groups:", kAllFourGroups))},
        PasswordCase{"SevenCharactersWithMinLengthOffPass", [](auto& r) { r.MinLength = 0; }, "Abcde1!", {}},
        PasswordCase{"SevenCharactersAreTooShort", {}, "Abcde1!", {"It must have at least 8 characters."}},
        PasswordCase{"AllSelectedGroupsRequired",
                     [](auto& r) {
                       // Clearing IncludeAtLeast is what switches to requiring each selected
                       // group; IncludeAll stays false here and MinGroups stays 3, and neither
                       // affects the result.
                       r.IncludeAtLeast = false;
                       r.SelectedGroups = kGroupLowerCase | kGroupUpperCase;
                     },
                     "abcdefgh", Lines(kTexts.AllGroups, {kTexts.UpperCase, kTexts.LowerCase})},
        // The groups of the password that are not selected do not count: lower case and a digit
        // are one selected group here, not two.
        PasswordCase{"OnlySelectedGroupsCount",
                     [](auto& r) {
                       // Leaves out only the digits, so "abcdefg1" has one of the three selected
                       // groups where two are required.
                       r.SelectedGroups = kGroupLowerCase | kGroupUpperCase | kGroupSpecial;
                       r.MinGroups = 2;
                     },
                     "abcdefg1",
                     Lines("It must contain characters of at least 2 of these 3 groups:",
                           {kTexts.UpperCase, kTexts.LowerCase, kTexts.Special})},
        // No more groups can be required than are selected.
        PasswordCase{"MoreGroupsRequiredThanSelected",
                     [](auto& r) { r.SelectedGroups = kGroupLowerCase | kGroupUpperCase; }, "Abcdefgh", {}},
        PasswordCase{"ComplexityOff", [](auto& r) { r.MeetCompexity = false; }, "abcdefgh", {}},
        PasswordCase{"LettersOutsideAsciiBelongToNoGroup", {}, "\xC3\x84\xC3\xB6" "bcdef1",
                     Lines("It must contain characters of at least 3 of these 4 groups:", kAllFourGroups)},
        // Length in UTF-16 units: seven characters in eleven bytes are too short, and one
        // character beyond the basic plane counts two.
        PasswordCase{"LengthCountsCharactersNotBytes", {}, "Ab1\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
                     {"It must have at least 8 characters."}},
        PasswordCase{"SurrogatePairCountsTwo", {}, "Ab1!ab\xF0\x9F\x98\x80", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MasterPasswordHistory, AReusedPasswordIsRefusedWhileHistoryIsOn) {
  TPolicyContainer policy;
  TMPHistoryItems history;
  // The password meets the length and group rules, so the reuse line is the only one that can
  // follow the heading.
  history.AddNew("Abcdefg1", 24);
  const TPolicyTexts texts;
  try {
    policy.CheckMasterPassword("Abcdefg1", &history, texts);
    ADD_FAILURE() << "no violation";
  } catch (const EPolicyViolation& e) {
    // The number is the History setting, 24, and not the number of stored entries, which is one
    // here.
    EXPECT_EQ(e.what(), texts.Heading + "\r\nIt must differ from the last 24 master passwords.");
  }
  EXPECT_NO_THROW(policy.CheckMasterPassword("Abcdefg2", &history, texts));
  // 0 turns the comparison off: the stored entry remains, but the same password is accepted.
  policy.MasterPassword.History = 0;
  EXPECT_NO_THROW(policy.CheckMasterPassword("Abcdefg1", &history, texts));
}

// Counts code units instead of bytes: the two characters of 2 and 3 bytes give 2. Malformed input
// neither fails nor is skipped; each byte of it counts one, so the two bytes of a cut-off
// three-byte character also give 2.
TEST(Utf16Length, CountsUtf16Units) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("\xC3\xA4\xE2\x82\xAC"), 2u);   // ä €
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);       // one emoji, a surrogate pair
  EXPECT_EQ(Utf16Length("\xC3"), 1u);                   // a stray lead byte
  EXPECT_EQ(Utf16Length("\xE2\x82"), 2u);               // a truncated sequence
}

}  // namespace
}  // namespace kx
