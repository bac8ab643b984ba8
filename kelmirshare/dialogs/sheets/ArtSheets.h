// The ready property sheets of the article types. Each builds its type pages and then
// the common ones (MArtPropertyBase::InitPages: the presentation page, and the
// tracking page for a shared article that asked another role for a read receipt), so
// the common pages always come last. The caller constructs a sheet, calls Init and
// runs it modally; the pages store the article themselves.
#pragma once

#include "kelmirshare/dialogs/Property.h"
#include "kelmirshare/foundation/ShellUtils.h"

class MArtPropertyBase : public MProperty {
 public:
  MArtPropertyBase(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article, long titleId,
                   QelDataMan::MArticleCol* col = nullptr);
  // The icon of the article list's image list at the index (kept until the sheet goes).
  void SetListIcon(int index);

 protected:
  void InitPages() override;
  KelmirIcon::CIcon m_icon;
};

class MEditTask : public MArtPropertyBase {
 public:
  MEditTask(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article);

 protected:
  void InitPages() override;
};

class MEditComment : public MArtPropertyBase {
 public:
  MEditComment(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article);

 protected:
  void InitPages() override;
};

class MEditEvent : public MArtPropertyBase {
 public:
  MEditEvent(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article);

 protected:
  void InitPages() override;
};

class MEditURL : public MArtPropertyBase {
 public:
  MEditURL(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article);

 protected:
  void InitPages() override;
};

class MEditFolder : public MArtPropertyBase {
 public:
  MEditFolder(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article, QelDataMan::MArticleCol* col = nullptr);
  // The inbox page is offered for a published folder of the user's own role that is
  // not a search folder; a read error counts as not qualifying.
  static bool IsInboxQualified(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& folder);

 protected:
  void InitPages() override;
};

class MEditDocument : public MArtPropertyBase {
 public:
  MEditDocument(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article);
  // A start page of 137 opens the document page (238).
  void Init(unsigned startPageId, bool makeRefresh) override;

 protected:
  void InitPages() override;
};
