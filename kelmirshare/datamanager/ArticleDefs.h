// The values stored in an article's row and in the rows that link articles: article
// types, hidden states, sharing, master location and relation kinds.
#pragma once

namespace QelDataMan {

// Article.ArtType.
enum VyxArticleType : long {
  artUndefined = 0,
  artDocument = 2,
  artURL = 3,
  artComment = 7,
  artEmail = 9,
  artNews = 10,
  artFolder = 11,
  artEvent = 12,
  artContact = 13,
  artMember = 14,
  artTask = 19,
  artVOX = 23,  // internal message
  artBusinessTicket = 26,
  artBusinessCase = 27,
  artThemeShortcut = 28,
};

// Article.ArtHidden: one value, not a bit set.
enum VyxHiddenFlags : short {
  hdnNon = 0,         // visible
  hdnHidden = 1,
  hdnDeleted = 2,
  hdnVersion = 3,     // an older version of a document
  hdnDelNoPerm = 4,   // deleted for lack of permission
  hdnExpired = 5,
  hdnDownloading = 7,
};

// Article.ArtShareState.
enum VyxSharedState : short {
  shrOrphan = -3,
  shrOnHold = -2,
  shrNotPublished = 0,
  shrPublished = 1,
};

// Article.ArtShareType. A stored value of 256 or more is one of these plus a mark
// of 256 (removed again for published and on-hold articles by statement 39).
enum VyxSharedType : short {
  shrPrivate = 0,
  shrUndefined = 0,
  shrGroup = 10,     // other roles may read
  shrGlobal = 11,    // everyone may read
  shrMobility = 12,  // only the user's own role may read
  shrBase = 255,
};

// Article.ArtMasterLocation: who holds the article's master copy.
enum VyxMasterLocation : long {
  mlcUndefined = 0,
  mlcLocalUser = 1,
  mlcServer = 2,
};

// Relation.RelType. ArtID1 contains or refers to ArtID2.
enum VyxRelationType : short {
  relSMS = -1,         // an SMS recipient of a message
  relParentOf = 1,     // folder in folder
  relReferedBy = 2,    // an item filed in a folder, an article attached to an item
  relRoot = 3,         // a top-level folder (ArtID2 Null)
  relObsoletedBy = 4,  // ArtID1 replaced ArtID2 (a newer document version)
};

}  // namespace QelDataMan
