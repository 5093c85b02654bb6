/*
 * Checks the autostart entry that makes the program start at login, using a temporary home and
 * real files. The status is derived from the entry file and the executable together, so the first
 * test changes each in turn and asks again; the second checks the quoting of the Exec line.
 */
#include "platform/LoginItem.h"

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using namespace zazur;
using platform::LoginItemStatus;
using platform::XdgAutostartLoginItem;

TEST(XdgAutostartLoginItem, WritesAnEntryForThisExecutableAndRemovesIt) {
  test::TempHome home;
  const QString entry = home.file("config/autostart/Zazur.desktop");
  const QString executable = QCoreApplication::applicationFilePath();
  XdgAutostartLoginItem item(entry, executable);
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  ASSERT_TRUE(item.registerItem());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nExec=" + XdgAutostartLoginItem::execValue(executable).toUtf8() + "\n"));
  file.close();

  // Switched off in the desktop's own settings, or written for another program.
  QFile::remove(entry);
  QFile hidden(entry);
  ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
  // Appended to an otherwise valid entry, so Hidden=true alone turns enabled into notRegistered.
  hidden.write(XdgAutostartLoginItem::entry(executable) + "Hidden=true\n");
  hidden.close();
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  EXPECT_EQ(XdgAutostartLoginItem(entry, "/bin/sh").status(), LoginItemStatus::notRegistered);

  ASSERT_TRUE(item.unregisterItem());
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_TRUE(item.unregisterItem());  // nothing to remove

  // A missing executable gives notFound, and registering is refused without leaving a file behind.
  XdgAutostartLoginItem missing(entry, home.file("no-such-program"));
  EXPECT_EQ(missing.status(), LoginItemStatus::notFound);
  EXPECT_FALSE(missing.registerItem());
  EXPECT_FALSE(QFile::exists(entry));
}

TEST(XdgAutostartLoginItem, QuotesTheExecutableByTheDesktopEntryRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Zazur/Zazur", R"("/opt/Zazur/Zazur")"},
      {"/home/a b/Zazur", R"("/home/a b/Zazur")"},
      {R"(/x/"q"/$HOME/`id`)", R"("/x/\\"q\\"/\\$HOME/\\`id\\`")"},
      {R"(/x\y)", R"("/x\\\\y")"},
      {"/x/100%", R"("/x/100%%")"},
  };
  for (const auto& [path, exec] : cases) EXPECT_EQ(XdgAutostartLoginItem::execValue(path), exec) << path;
}
