-- The empty Kelmir database at schema version 8: the 17 tables of the data store,
-- four tables and a saved query that no operation reads or writes, their indexes
-- and the template rows. Jet DDL, run statement by statement through the database layer
-- (Database::ExecuteScript) on a new file. No relationship is enforced.

CREATE TABLE Themes (ThemeID COUNTER CONSTRAINT pkThemeID PRIMARY KEY, Name TEXT(255), Title TEXT(255),
  InviteOnly SHORT, Flags LONG, DoSync SHORT, Type SHORT, LastUsed DATETIME, Icon TEXT(255), IsFavorite SHORT,
  UserID TEXT(255), Password TEXT(255), InstGuid GUID, Server TEXT(255), LastSync DATETIME, DataDir TEXT(255),
  Dirty LONG);

-- SetData is a memo: some settings (role lists, layouts, XML) outgrow 255 characters.
CREATE TABLE Setting (Theme LONG, SetKey LONG, SetData MEMO,
  CONSTRAINT PrimaryKey PRIMARY KEY (Theme, SetKey));

CREATE TABLE Servers (ServerID COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, Name TEXT(255), Server TEXT(255),
  Login TEXT(255), Password TEXT(50));

CREATE TABLE Properties (PropID LONG CONSTRAINT pkPropID PRIMARY KEY, PropValueS TEXT(255), PropValueL LONG,
  PropValueD DATETIME, PropFlag LONG);

CREATE TABLE Role (RoleID COUNTER(101, 1) CONSTRAINT RoleIndex1 PRIMARY KEY, RoleTheme LONG, RoleName TEXT(255),
  RoleDescription TEXT(255), RoleParent LONG, IsPersonal SHORT, IsYours SHORT, RoleFlags LONG, RoleIcon LONG,
  NotifyAddress TEXT(255), AlarmAddress TEXT(255), AccountID LONG);
CREATE INDEX RoleTheme ON Role (RoleTheme);

CREATE TABLE GroupRole (GroupRoleID COUNTER CONSTRAINT pkGroupRoleID PRIMARY KEY, [Group] LONG, Member LONG);
CREATE INDEX [Group] ON GroupRole ([Group]);

CREATE TABLE Permission (PermID COUNTER CONSTRAINT RightsIndex1 PRIMARY KEY, ArtID LONG, RoleID LONG,
  PermRead SHORT, PermWrite SHORT, PermRelation SHORT, PermNotify SHORT, PermAlarm SHORT, PermReceipt SHORT,
  PermDelete SHORT);
CREATE INDEX PermissionArtID ON Permission (ArtID);
CREATE INDEX PermissionRoleID ON Permission (RoleID);

CREATE TABLE InstantMember (AccountID LONG CONSTRAINT pkAccountID PRIMARY KEY, Name TEXT(255));

CREATE TABLE Category (CatID COUNTER CONSTRAINT CategoryIndex1 PRIMARY KEY, CatTheme LONG, CatParent LONG,
  CatName TEXT(255), CatSynonym LONG, CatColor LONG, CatShape SHORT, CatType SHORT);
CREATE INDEX CatTheme ON Category (CatTheme);

CREATE TABLE CatAssign (CatAssID COUNTER CONSTRAINT CatAssignIndex1 PRIMARY KEY, ArtID LONG, CatID LONG);
CREATE INDEX CatAssignArtID ON CatAssign (ArtID);
CREATE INDEX CatAssignIndex2 ON CatAssign (ArtID, CatID);

CREATE TABLE BusyPlan (BPlanID COUNTER CONSTRAINT pkBPlanID PRIMARY KEY, BPlanOutlookID TEXT(255),
  BPlanFrom DATETIME, BPlanUntil DATETIME, BPlanFromSync DATETIME, BPlanUntilSync DATETIME, BPlanChanged SHORT);

CREATE TABLE Article (ArtID COUNTER CONSTRAINT ArtIndex1 PRIMARY KEY, ArtTheme LONG, ArtType LONG,
  ArtTitle TEXT(255), ArtText MEMO, ArtReference TEXT(255), ArtMasterLocation LONG, ArtExpires DATETIME,
  ArtHidden LONG, ArtShareState SHORT, ArtShareType SHORT);
CREATE INDEX ThemeID ON Article (ArtTheme);
CREATE INDEX idxArtHidden ON Article (ArtHidden);
CREATE INDEX idxArtTitle ON Article (ArtTitle);
CREATE INDEX idxArtType ON Article (ArtType);

CREATE TABLE ArtPropertyValue (ArtID LONG, PropID LONG, PropValueL LONG, PropValueD DATETIME, PropValueS MEMO,
  CONSTRAINT ArtPropValueIndex PRIMARY KEY (ArtID, PropID));
CREATE INDEX ArtID ON ArtPropertyValue (ArtID);

CREATE TABLE EntPropertyValue (EntType SHORT, EntID LONG, PropID LONG, PropValueL LONG, PropValueD DATETIME,
  PropValueS TEXT(255), CONSTRAINT pkEntPropertyValue PRIMARY KEY (EntType, EntID, PropID));

CREATE TABLE ModInfo (ModID COUNTER CONSTRAINT PrimaryKey PRIMARY KEY, ModThemeID LONG, ModType SHORT,
  ModEntID LONG, ModEntType SHORT, ModCreator LONG, ModUpdator LONG, ModDirty LONG, ModCreate DATETIME,
  ModUpdate DATETIME, ModDelete DATETIME, ModSync DATETIME, ModDirection SHORT, ModSyncID LONG, GUID GUID);
CREATE INDEX GUID ON ModInfo (GUID);
CREATE INDEX ModEntID ON ModInfo (ModEntID);
CREATE INDEX ModEntType ON ModInfo (ModEntType);
CREATE INDEX idxMIModCreate ON ModInfo (ModCreate);
CREATE INDEX idxMIModThemeID ON ModInfo (ModThemeID);
CREATE INDEX idxMIModUpdate ON ModInfo (ModUpdate);

CREATE TABLE Relation (RelID COUNTER CONSTRAINT RelationIndex1 PRIMARY KEY, ArtID1 LONG, ArtID2 LONG,
  RelType SHORT, RelData TEXT(255));
CREATE INDEX ArtID1 ON Relation (ArtID1);
CREATE INDEX ArtID2 ON Relation (ArtID2);
CREATE INDEX RelType ON Relation (RelType);

CREATE TABLE DocInfo (ArtID LONG CONSTRAINT DocIndex1 PRIMARY KEY, DocFileName TEXT(255), DocPath TEXT(255),
  DocSize LONG, DocDate DATETIME, DocServerDate DATETIME, DocOrdered SHORT, DocUpload SHORT,
  DocIDServer TEXT(34), DocIDDownload TEXT(34), DocIDRelease TEXT(34));

-- Tables the database carries for other programs; nothing of the system reads or
-- writes them.
CREATE TABLE Account (AccountID LONG CONSTRAINT pkAccountID PRIMARY KEY, AccName TEXT(255), AccServer TEXT(255),
  AccLogin TEXT(255));
CREATE TABLE BusCaseStep (StepID COUNTER CONSTRAINT pkStepID PRIMARY KEY, CaseArtID LONG, StepNo LONG,
  StepTitle TEXT(255), StepRoleID LONG, StepDone SHORT);
CREATE TABLE BusSubstitute (SubstID COUNTER CONSTRAINT pkSubstID PRIMARY KEY, RoleID LONG, SubstRoleID LONG,
  SubstFrom DATETIME, SubstUntil DATETIME);
CREATE TABLE BusTaskTemplate (TemplID COUNTER CONSTRAINT pkTemplID PRIMARY KEY, CaseArtID LONG,
  TemplTitle TEXT(255), TemplText MEMO, TemplRoleID LONG, TemplDays LONG);

-- A saved query over the articles of every theme, kept for other programs.
CREATE VIEW qryThemeArticles AS SELECT Themes.Name, Article.ArtID, Article.ArtTitle, Article.ArtType
  FROM Themes INNER JOIN Article ON Themes.ThemeID = Article.ArtTheme;

-- Template rows.
INSERT INTO Properties (PropID, PropValueL) VALUES (10, 12);
-- the default server
INSERT INTO Properties (PropID, PropValueL) VALUES (11, 1);
-- the schema version
INSERT INTO Properties (PropID, PropValueL) VALUES (13, 8);

-- The address of the default theme server is a setting of the build (a host name).
INSERT INTO Servers (ServerID, Name, Server) VALUES (1, "Kelmir Default Server", "@KELMIR_DEFAULT_SERVER@");

-- The predefined roles, shared by all themes; new roles get ids from 101 on.
INSERT INTO Role (RoleID, RoleName, RoleDescription, RoleIcon, AccountID) VALUES (1, "Web", "All Web users", -1, 0);
INSERT INTO Role (RoleID, RoleName, RoleDescription, RoleIcon, AccountID)
  VALUES (2, "Unknown", "An unknown, anonymous user", -1, 0);
INSERT INTO Role (RoleID, RoleName, RoleDescription, RoleIcon, AccountID) VALUES (4, "System", "System", -1, 0);

-- Built-in categories: task priorities (type 2, no colour or shape), document states
-- (type 1), and the delimiter that keeps the ids of later categories above 1000.
INSERT INTO Category (CatID, CatName, CatType) VALUES (1, "Low", 2);
INSERT INTO Category (CatID, CatName, CatType) VALUES (2, "Normal", 2);
INSERT INTO Category (CatID, CatName, CatType) VALUES (3, "High", 2);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (4, "Draft", 1, 0, 0);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (5, "Release candidate", 1, 0, 0);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (6, "Final", 1, 0, 0);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (7, "Approved", 1, 0, 0);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (8, "Obsolete", 1, 0, 0);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (9, "Confidential", 1, 0, 0);
INSERT INTO Category (CatID, CatName, CatType, CatColor, CatShape) VALUES (1000, "Delimiter", 255, 0, 0);
