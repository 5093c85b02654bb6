/*
 * Fixes the delivery contract of an observable value: subscribing delivers the current value at
 * once, and an assignment calls the subscribers while value() still returns the old one. A
 * subscription lasts as long as its token, its context object or the bag holding it. Operators
 * wrap a subscriber's callback, and combineLatest joins several sources into one callback. Code
 * that must read the new value from the object itself uses the after-store hook.
 */
#include "core/shell/Published.h"

#include "support/TempHome.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace zazur;

TEST(Published, DeliversCurrentValueThenEveryAssignmentBeforeStoring) {
  Published<int> p(1);
  std::vector<std::pair<int, int>> seen;  // delivered value, value held at delivery
  auto sub = p.subscribe([&](const int& v) { seen.emplace_back(v, p.value()); });
  p = 2;
  p = 2;  // equal values are delivered too
  p = 3;
  // The first 2 arrives while 1 is still held, the repeated 2 while 2 is held.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}, {3, 2}}));
  EXPECT_EQ(p.value(), 3);
}

TEST(Published, SubscriptionEndsWithTokenOrContext) {
  Published<int> p(0);
  int byToken = 0, byContext = 0;
  {
    auto sub = p.subscribe([&](const int&) { ++byToken; });
    auto* ctx = new QObject;
    p.subscribe(ctx, [&](const int&) { ++byContext; });
    p = 1;
    // Deleting the context between two assignments ends its subscription before 2, which the
    // token's subscriber still receives.
    delete ctx;
    p = 2;
  }
  p = 3;
  EXPECT_EQ(byToken, 3);    // initial, 1, 2
  EXPECT_EQ(byContext, 2);  // initial, 1
  EXPECT_EQ(p.subscriberCount(), 0u);
}

TEST(Published, CancellingDuringDeliveryIsSafeAndSubscribersMayResubscribe) {
  Published<int> p(0);
  Subscription a;
  int calls = 0;
  // The token is assigned only after the initial delivery of 0 has run, so the callback waits for
  // 1 before it cancels through it.
  a = p.subscribe([&](const int& v) {
    ++calls;
    if (v == 1) a.cancel();
  });
  Subscription late;
  auto b = p.subscribe([&](const int& v) {
    if (v == 1) late = p.subscribe([&](const int&) { ++calls; });
  });
  p = 1;
  p = 2;
  // late joins while 1 is being delivered but 0 is still stored. It gets 0 and is not called again
  // in that round, or the total would be 5.
  EXPECT_EQ(calls, 1 + 1 + 1 + 1);  // a: 0 and 1; late: at subscription (0) and 2
}

TEST(Published, OperatorsSkipDeduplicateAndDeferToMainLoop) {
  Published<int> p(5);
  std::vector<int> skipped, unique, deferred;
  QObject ctx;
  auto s1 = p.subscribe(skipFirst<int>([&](const int& v) { skipped.push_back(v); }));
  auto s2 = p.subscribe(removeDuplicates<int>([&](const int& v) { unique.push_back(v); }));
  auto s3 = p.subscribe(onMain<int>(&ctx, [&](const int& v) { deferred.push_back(v); }));
  p = 5;
  p = 6;
  // Both lists end as 5, 6 for different reasons: skipFirst drops the initial 5 and keeps the
  // assigned one, removeDuplicates does the reverse.
  EXPECT_EQ(skipped, (std::vector<int>{5, 6}));
  EXPECT_EQ(unique, (std::vector<int>{5, 6}));
  EXPECT_TRUE(deferred.empty());  // never synchronous
  ASSERT_TRUE(test::waitUntil([&] { return deferred.size() == 3; }));
  // Deferred calls carry the value of their own assignment; reading p when the loop runs would
  // give 6 three times.
  EXPECT_EQ(deferred, (std::vector<int>{5, 5, 6}));
}

TEST(Published, CombineLatestFiresOnEitherSide) {
  Published<int> a(1);
  Published<QString> b(QStringLiteral("x"));
  SubscriptionBag bag;
  std::vector<QString> out;
  combineLatest<int, QString>(a, b, bag, [&](const int& x, const QString& y) { out.push_back(QString::number(x) + y); });
  a = 2;
  b = QStringLiteral("y");
  // The starting pair comes out once, not twice, since nothing is emitted until both sides have
  // delivered.
  EXPECT_EQ(out, (std::vector<QString>{QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("2y")}));
}

TEST(Published, CombineLatestOfThreeWaitsForEveryValueAndKeepsEachLatest) {
  Published<int> a(1);
  Published<QString> b(QStringLiteral("x"));
  Published<bool> c(false);
  SubscriptionBag bag;
  std::vector<QString> out;
  combineLatest<int, QString, bool>(a, b, c, bag, [&](const int& x, const QString& y, const bool& z) {
    out.push_back(QString::number(x) + y + (z ? QStringLiteral("!") : QString()));
  });
  EXPECT_EQ(out, (std::vector<QString>{QStringLiteral("1x")}));  // once, at the last subscription
  c = true;
  a = 2;
  b = QStringLiteral("y");
  bag.clear();  // ends every subscription
  a = 3;
  EXPECT_EQ(out, (std::vector<QString>{QStringLiteral("1x"), QStringLiteral("1x!"), QStringLiteral("2x!"),
                                       QStringLiteral("2y!")}));
}

TEST(Published, AfterStoreHookRunsOnceStoredAfterEverySubscriber) {
  Published<int> p(1);
  std::vector<QString> events;
  auto sub = p.subscribe([&](const int& v) { events.push_back(QStringLiteral("sub %1 held %2").arg(v).arg(p.value())); });
  p.setAfterStore([&](const int& v) { events.push_back(QStringLiteral("stored %1 held %2").arg(v).arg(p.value())); });
  EXPECT_EQ(p.subscriberCount(), 1u);  // the hook is no subscriber and is not called when installed
  p = 2;
  p = 2;
  // Assigning an equal value runs the hook again, just as it calls the subscriber again.
  EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("sub 1 held 1"), QStringLiteral("sub 2 held 1"),
                                          QStringLiteral("stored 2 held 2"), QStringLiteral("sub 2 held 2"),
                                          QStringLiteral("stored 2 held 2")}));
}
