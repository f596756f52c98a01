-- The shipped database "Att2003.db": the base tables it comes with. The
-- program adds its own tables, columns and views at start. The build makes the
-- file with: sqlite3 -bail Att2003.db ".read sqlite.sql"
--
-- Date-times are kept as text "yyyy-MM-dd HH:mm:ss". Checkinout carries its
-- record number Logid from the start: SQLite numbers rows only through a key
-- declared with the table.

CREATE TABLE FingerClient (
  ClientID integer,
  ClientName varchar(50),
  Linkmode integer,
  IPaddress varchar(50)
);

CREATE TABLE Dept (
  Deptid integer,
  DeptName varchar(50),
  SupDeptid integer
);

CREATE TABLE Userinfo (
  Userid varchar(20),
  Name varchar(50),
  Sex varchar(10),
  Pwd varchar(50),
  Deptid integer,
  Nation varchar(50),
  Brithday datetime,
  EmployDate datetime,
  Telephone varchar(50),
  Duty varchar(50),
  NativePlace varchar(50),
  IDCard varchar(50),
  Address varchar(150),
  Mobile varchar(50),
  Educated varchar(50),
  Polity varchar(50),
  Specialty varchar(50),
  Remark varchar(250),
  MgFlag smallint,
  Cardnum varchar(20),
  UserFlag integer,
  Groupid integer
);

CREATE TABLE Checkinout (
  Logid integer PRIMARY KEY AUTOINCREMENT NOT NULL,
  Userid varchar(20),
  CheckTime datetime,
  CheckType varchar(2),
  Sensorid varchar(10),
  Checked bit default 0,
  WorkType integer default 0,
  AttFlag integer default 0
);

CREATE TABLE BasePara (
  Paraid integer NOT NULL PRIMARY KEY,
  Company varchar(100)
);
INSERT INTO BasePara (Paraid, Company) VALUES (1, '总公司');

-- Tables of the wider attendance system; the program only deletes the rows of
-- a removed staff member from them.
CREATE TABLE CheckLog (
  Userid varchar(20),
  CheckTime datetime,
  CheckType varchar(2)
);

CREATE TABLE Usershift (
  Userid varchar(20),
  Shiftid integer,
  BeginDate datetime,
  EndDate datetime
);

CREATE TABLE UserTempshift (
  Userid varchar(20),
  Shiftid integer,
  ShiftDate datetime
);

CREATE TABLE UserLeave (
  Userid varchar(20),
  LeaveType integer,
  BeginTime datetime,
  EndTime datetime,
  Remark varchar(250)
);
