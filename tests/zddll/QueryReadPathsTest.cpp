// How a query reads the index: record files mapped for reading, and the weak
// matches of required and excluded terms, counted only as far as a score needs.
#include <gtest/gtest.h>

#include <cstring>

#include "Zendex/zddll/QueryCore.h"
#include "Zendex/zddll/RecordFile.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

void RecordOf(uint32_t n, uint8_t* rec) {
  for (int i = 0; i < 9; ++i) rec[i] = static_cast<uint8_t>(n * 7 + i);
}

}  // namespace

TEST(QueryReadPaths, AMappedRecordFileReadsAsWrittenAndRefusesChanges) {
  const std::string folder = NewIndexFolder();
  constexpr uint32_t kRecords = 25002;  // three blocks, the last one partly
  {
    std::string bytes(static_cast<size_t>(kRecords) * 9, '\0');
    for (uint32_t n = 0; n < kRecords; ++n) RecordOf(n, reinterpret_cast<uint8_t*>(&bytes[n * 9]));
    kel::test::WriteFile(folder + "records", bytes);
  }
  zendex::RecordFile file(9);
  file.Open(folder, "records", false);
  ASSERT_TRUE(file.MapForReading());
  EXPECT_TRUE(file.IsMapped());
  uint8_t want[9], got[9];
  for (uint32_t n : {0u, 1u, 9999u, 10000u, 20001u, kRecords - 1}) {
    RecordOf(n, want);
    const uint8_t* peeked = file.Peek(n);
    ASSERT_NE(peeked, nullptr) << n;
    EXPECT_EQ(std::memcmp(peeked, want, 9), 0) << n;
    file.Read(n, got);
    EXPECT_EQ(std::memcmp(got, want, 9), 0) << n;
  }
  // past the end reads as zero bytes, as without the mapping
  const uint8_t zero[9] = {};
  const uint8_t* beyond = file.Peek(kRecords + 5);
  ASSERT_NE(beyond, nullptr);
  EXPECT_EQ(std::memcmp(beyond, zero, 9), 0);
  file.Read(kRecords, got);
  EXPECT_EQ(std::memcmp(got, zero, 9), 0);
  // a mapped file is only read
  RecordOf(3, want);
  EXPECT_THROW(file.Write(0, want), ZDException);
  EXPECT_THROW(file.PeekForWrite(0), ZDException);
  EXPECT_THROW(file.Truncate(), ZDException);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsMapped());
  EXPECT_EQ(kel::test::ReadFile(folder + "records").size(), static_cast<size_t>(kRecords) * 9);

  // opened again without the mapping, it is written as before
  file.Open(folder, "records", false);
  file.Write(0, want);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(std::memcmp(kel::test::ReadFile(folder + "records").data(), want, 9), 0);

  // an empty file is not mapped: its records read as zero from the blocks
  zendex::RecordFile empty(9);
  empty.Open(folder, "empty", false);
  EXPECT_FALSE(empty.MapForReading());
  ASSERT_NE(empty.Peek(0), nullptr);
  EXPECT_EQ(std::memcmp(empty.Peek(0), zero, 9), 0);
  empty.Write(0, want);
  EXPECT_TRUE(empty.Close());
}

TEST(QueryReadPaths, RequiredTermsScoreByAllTheDocumentsTheyMatch) {
  // A required or excluded term keeps or drops only documents it matches exactly; its
  // weak matches (longer words) only count the term's documents for the score, and
  // are counted as far as that count still changes the score. common: 1940 documents
  // exactly and 20 more through commonly (1960: an exact match adds 2); usual: 1940
  // and 21 through usually (1961: 1, the least).
  const std::string folder = NewIndexFolder();
  std::vector<std::string> both, commonly, usually;
  {
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    for (int i = 0; i < 1940; ++i) {
      both.push_back("c" + std::to_string(i));
      IndexText(index, both.back(), "common usual", SEARCHTYPE_BOTH);
    }
    for (int i = 0; i < 20; ++i) {
      commonly.push_back("w" + std::to_string(i));
      IndexText(index, commonly.back(), "commonly", SEARCHTYPE_BOTH);
    }
    for (int i = 0; i < 21; ++i) {
      usually.push_back("u" + std::to_string(i));
      IndexText(index, usually.back(), "usually", SEARCHTYPE_BOTH);
    }
  }
  ASSERT_EQ(zendex::TermScore(true, false, 1940), 3);
  const int common = zendex::TermScore(true, false, 1960), usual = zendex::TermScore(true, false, 1961);
  ASSERT_EQ(common, 2);
  ASSERT_EQ(usual, 1);
  struct {
    const char* query;
    const std::vector<std::string>* ids;
    int score;
  } cases[] = {
      {"+common", &both, common},
      {"+usual", &both, usual},
      {"+common +usual", &both, (common + usual) / 2},
      {"+usual +common", &both, (common + usual) / 2},
      {"+common -commonly", &both, common},
      {"+usual -usually", &both, usual},
      {"+commonly", &commonly, zendex::TermScore(true, false, 20)},
      {"-common +commonly", &commonly, zendex::TermScore(true, false, 20)},
      {"+usually -usual", &usually, zendex::TermScore(true, false, 21)},
      {"+usually -common", &usually, zendex::TermScore(true, false, 21)},
  };
  for (const auto& c : cases) {
    for (SEARCHTYPE kinds : {SEARCHTYPE_EXACT, SEARCHTYPE_BOTH}) {
      SCOPED_TRACE(std::string(c.query) + " kinds " + std::to_string(kinds));
      std::vector<Hit> want;
      for (const std::string& id : *c.ids) want.push_back(Hit{id, c.score});
      EXPECT_EQ(Search(folder, c.query, kinds), want);
    }
  }
}

TEST(QueryReadPaths, ChainsMarkedInOneLoopGiveTheHitsOfMarkingEachRecord) {
  // A chain is marked in one tight loop unless a hook watches every hit; both ways
  // must give the same hits and scores, with removed documents, weak matches,
  // required terms past the counting floor, and passes of more terms than fit in a
  // document's packed marks.
  const std::string folder = NewIndexFolder();
  {
    const char* words[] = {"cat", "cats", "catalog", "concatenate", "bobcat", "dog", "dogs", "dogma", "hotdog",
                           "bird", "birds", "ladybird"};
    ZendexIndex index(W(folder).c_str(), W(folder).c_str());
    uint32_t seed = 7;
    for (int i = 0; i < 2500; ++i) {
      std::string text = i % 10 ? "common" : "";
      if (i % 7 == 0) text += " commonly";
      for (int k = 0; k < 3 + i % 5; ++k) {
        seed = seed * 1103515245u + 12345u;
        text += std::string(" ") + words[(seed >> 16) % 12];
      }
      IndexText(index, "d" + std::to_string(i), text, SEARCHTYPE_BOTH);
    }
    for (int i = 3; i < 2500; i += 50) index.Remove(W("d" + std::to_string(i)).c_str());
  }
  zendex::QueryCore core(folder, {folder});
  core.Open();
  const auto hitsOf = [&core](const char* query, int kinds) {
    core.Find(query, kinds);
    std::vector<Hit> hits;
    for (int i = 0; i < core.HitCount(); ++i) hits.push_back(Hit{std::string(core.DocId(i)), core.Score(i)});
    return hits;
  };
  const char* queries[] = {"+common",         "+common +cat",  "+cat +dog", "cat dog",     "+cat dog",
                           "+dog -cat",       "-common +bird", "cat*",      "*dog",        "c*t",
                           "common",          "+commonly +cats", "+common -commonly",
                           "bird birds ladybird cat dog common", "+common +cat +dog +bird -hotdog -dogma"};
  for (const char* query : queries) {
    for (int kinds : {SEARCHTYPE_BROADER, SEARCHTYPE_EXACT, SEARCHTYPE_BOTH}) {
      SCOPED_TRACE(std::string(query) + " kinds " + std::to_string(kinds));
      core.onHit = nullptr;
      const std::vector<Hit> loop = hitsOf(query, kinds);
      core.onHit = [] {};
      const std::vector<Hit> each = hitsOf(query, kinds);
      EXPECT_EQ(loop, each);
      if (kinds != SEARCHTYPE_BROADER) {
        EXPECT_FALSE(each.empty());
      }
    }
  }
}
