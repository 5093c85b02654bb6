/*
 * Checks how the contents of a drop become a list of outgoing items. Mime data is filled in by
 * hand and passed to EdgeDropItems::read with a temporary folder, and the answer is either the
 * items or a Failure. When several kinds of content are offered together, files and links win over
 * text. The sections are independent, apart from the shared folder and the reused result variable.
 */
#include "Zazur/tray/EdgeDropItems.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace zazur;
using Failure = EdgeDropItems::Failure;

TEST(EdgeDropItems, FilesLinksTextAndImagesInThatOrder) {
  QTemporaryDir dir;
  QFile(dir.path() + "/a.jpg").open(QIODevice::WriteOnly);
  QDir().mkpath(dir.path() + "/Pasta");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(dir.path() + "/a.jpg")});
  files.setText("ignored");
  auto read = EdgeDropItems::read(files, dir.path());
  ASSERT_TRUE(read && read->size() == 1);
  EXPECT_EQ(read->front().as<CatchOutgoingItem::File>()->kind, CatchItemKind::photo);

  QMimeData withFolder;
  withFolder.setUrls({QUrl::fromLocalFile(dir.path() + "/a.jpg"), QUrl::fromLocalFile(dir.path() + "/Pasta")});
  // One folder fails the whole drop, including the photo beside it.
  EXPECT_EQ(EdgeDropItems::read(withFolder, dir.path()).error(), Failure::folder);

  QMimeData link;
  link.setUrls({QUrl("https://example.com/a b")});
  link.setText("also text");
  read = EdgeDropItems::read(link, dir.path());
  ASSERT_TRUE(read && read->size() == 1);
  // The link is sent as text in its encoded form, so the space becomes %20, and the text offered
  // with it is dropped.
  EXPECT_EQ(read->front().as<CatchOutgoingItem::Text>()->text, "https://example.com/a%20b");

  QMimeData text;
  text.setText(QString(60000, 'x'));
  EXPECT_TRUE(EdgeDropItems::read(text, dir.path()));
  // The limit is inclusive: 60000 characters pass and 60001 do not.
  text.setText(QString(60001, 'x'));
  EXPECT_EQ(EdgeDropItems::read(text, dir.path()).error(), Failure::textTooLong);

  // Text named only with its charset, as many X11 sources offer it.
  for (const auto& [format, bytes] : {std::pair{"text/plain;charset=utf-8", QByteArray("Olá, ç")},
                                      std::pair{"text/plain; charset=ISO-8859-1", QByteArray("Ol\xe1, \xe7")},
                                      std::pair{"text/plain;charset=utf-16", QByteArray("\xff\xfeO\0l\0\xe1\0,\0 \0\xe7\0", 14)}}) {
    QMimeData typed;
    // The same six characters arrive in three encodings. The UTF-16 bytes contain zeros, so their
    // length is given explicitly: 2 for the byte order mark plus 6 × 2 makes 14.
    typed.setData(QString::fromLatin1(format), bytes);
    read = EdgeDropItems::read(typed, dir.path());
    ASSERT_TRUE(read && read->size() == 1) << format;
    EXPECT_EQ(read->front().as<CatchOutgoingItem::Text>()->text, QStringLiteral("Olá, ç")) << format;
  }

  QMimeData image;
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::blue);
  image.setImageData(img);
  read = EdgeDropItems::read(image, dir.path());
  ASSERT_TRUE(read && read->size() == 1);
  const auto* file = read->front().as<CatchOutgoingItem::File>();
  EXPECT_EQ(file->name, "Imagem.png");
  EXPECT_EQ(file->kind, CatchItemKind::photo);
  // Loaded with the format named, so the written file has to be a real PNG.
  EXPECT_FALSE(QImage(file->path, "png").isNull());

  QMimeData empty;
  empty.setText("");
  read = EdgeDropItems::read(empty, dir.path());
  // Empty text is no error: the result has a value, and that value is an empty list.
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->isEmpty());
  EXPECT_EQ(EdgeDropItems::message(Failure::nothing), "Nada para enviar");
}
