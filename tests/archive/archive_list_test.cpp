#include "archive/archive_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

// Counts the live items, so the tests can tell which ones the list freed.
class CountedItem : public TAbArchiveItem {
 public:
  explicit CountedItem(const std::string& name, int* live = nullptr) : live_(live) {
    SetStoredName(name);
    if (live_) ++*live_;
  }
  ~CountedItem() override {
    if (live_) --*live_;
  }

 private:
  int* live_;
};

TEST(ArchiveListTest, BucketIsTheElfHashOfTheUpperCasedName) {
  // ELF hash of "ABC": ((0x41 << 4) + 0x42) << 4) + 0x43 = 0x4563 = 17763; 17763 mod 1021.
  EXPECT_EQ(TAbArchiveList::BucketOf("abc"), 17763u % 1021u);
  EXPECT_EQ(TAbArchiveList::BucketOf("ABC"), TAbArchiveList::BucketOf("abc"));
  // Long names exercise the top-bit folding; the result is always a valid bucket.
  const std::string long_name(300, 'z');
  EXPECT_LT(TAbArchiveList::BucketOf(long_name), TAbArchiveList::kBucketCount);
  EXPECT_EQ(TAbArchiveList::BucketOf("Ä"), TAbArchiveList::BucketOf("Ä"));
}

TEST(ArchiveListTest, NamesFoldAsciiLettersOnly) {
  TAbArchiveList list;
  list.Add(std::make_unique<CountedItem>("Docs/Readme.TXT"));
  list.Add(std::make_unique<CountedItem>("Ä.txt"));  // upper-case A with diaeresis
  EXPECT_EQ(list.Find("docs/readme.txt"), 0);
  EXPECT_EQ(list.Find("DOCS/README.TXT"), 0);
  EXPECT_EQ(list.Find("Ä.TXT"), 1);
  EXPECT_EQ(list.Find("ä.txt"), -1);  // lower-case: a different name
  EXPECT_TRUE(list.HasActiveName("Ä.txt"));
  EXPECT_FALSE(list.HasActiveName("ä.txt"));
  EXPECT_EQ(list.Find("docs/readme.tx"), -1);
}

TEST(ArchiveListTest, FindReturnsTheNewestOfDuplicatesAndDeleteOfOneKeepsTheOther) {
  int live = 0;
  TAbArchiveList list;
  list.Add(std::make_unique<CountedItem>("a.txt", &live));
  list.Add(std::make_unique<CountedItem>("b.txt", &live));
  list.Add(std::make_unique<CountedItem>("A.TXT", &live));
  EXPECT_EQ(list.Find("a.txt"), 2);

  list.Delete(2);  // the newer one
  EXPECT_EQ(live, 2);
  EXPECT_EQ(list.Find("a.txt"), 0);

  list.Add(std::make_unique<CountedItem>("a.txt", &live));
  list.Delete(0);  // the older one; indices move down
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("a.txt"), 1);
  EXPECT_EQ(list.Find("b.txt"), 0);
  EXPECT_EQ(list.Items(1)->StoredName(), "a.txt");
}

TEST(ArchiveListTest, HasActiveNameIgnoresDeletedItemsAndTheIgnoredOne) {
  TAbArchiveList list;
  auto* deleted = new CountedItem("x.txt");
  deleted->SetAction(actDelete);
  list.Add(deleted);
  EXPECT_EQ(list.Find("x.txt"), 0);
  EXPECT_FALSE(list.HasActiveName("x.txt"));

  auto* active = new CountedItem("X.txt");
  list.Add(active);
  EXPECT_TRUE(list.HasActiveName("x.txt"));
  EXPECT_FALSE(list.HasActiveName("x.txt", active));
}

TEST(ArchiveListTest, RehashFilesTheItemUnderItsNewName) {
  TAbArchiveList list;
  for (const char* name : {"one", "two", "three"}) list.Add(std::make_unique<CountedItem>(name));
  TAbArchiveItem* item = list.Items(1);
  item->SetStoredName("renamed/two");
  list.Rehash(item, "two");
  EXPECT_EQ(list.Find("renamed/two"), 1);
  EXPECT_EQ(list.Find("two"), -1);
  // Unlinking later must still find it in its new chain.
  list.Delete(1);
  EXPECT_EQ(list.Find("renamed/two"), -1);
  EXPECT_EQ(list.Find("three"), 1);
}

TEST(ArchiveListTest, DeleteIsSafeAfterARenameWithoutRehash) {
  // A caller that forgets Rehash leaves the item filed under the old name; deleting it must
  // still unlink it, or the chain would keep a freed item.
  TAbArchiveList list;
  list.Add(std::make_unique<CountedItem>("old"));
  list.Add(std::make_unique<CountedItem>("other-with-same-bucket?"));
  list.Items(0)->SetStoredName("new");
  list.Delete(0);
  EXPECT_EQ(list.Find("old"), -1);
  EXPECT_EQ(list.Find("other-with-same-bucket?"), 0);
}

TEST(ArchiveListTest, ClearFreesOwnedItemsAndEmptiesTheBuckets) {
  int live = 0;
  {
    TAbArchiveList list;
    for (int i = 0; i < 5000; ++i)
      list.Add(std::make_unique<CountedItem>("f" + std::to_string(i), &live));
    EXPECT_EQ(list.Find("F4999"), 4999);
    list.Clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find("f1"), -1);
    list.Add(std::make_unique<CountedItem>("kept", &live));
  }
  EXPECT_EQ(live, 0);  // destruction clears
}

TEST(ArchiveListTest, AListThatDoesNotOwnScansAndFreesNothing) {
  int live = 0;
  CountedItem a("same", &live);
  CountedItem b("SAME", &live);
  {
    TAbArchiveList list(false);
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(list.Find("same"), 0);  // first in entry order
    b.SetAction(actDelete);
    a.SetAction(actDelete);
    EXPECT_FALSE(list.HasActiveName("same"));
    list.Delete(0);
    EXPECT_EQ(list.Find("same"), 0);
  }
  EXPECT_EQ(live, 2);
}

TEST(ArchiveListTest, BadIndexRaises) {
  TAbArchiveList list;
  list.Add(std::make_unique<CountedItem>("a"));
  EXPECT_THROW(list.Items(1), Exception);
  EXPECT_THROW(list.Items(-1), Exception);
  EXPECT_THROW(list.Delete(5), Exception);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
}  // namespace kovlin
