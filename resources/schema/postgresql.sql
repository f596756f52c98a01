-- The base tables of a server database, the twin of sqlite.sql. Run it once
-- on an empty database, for example:
--   psql -v ON_ERROR_STOP=1 -h HOST -U USER -d DATABASE -f postgresql.sql
-- The program adds its own tables, columns and views at start.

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
  Brithday timestamp(0),
  EmployDate timestamp(0),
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
  Userid varchar(20),
  CheckTime timestamp(0),
  CheckType varchar(2),
  Sensorid varchar(10),
  Checked boolean default false,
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
  CheckTime timestamp(0),
  CheckType varchar(2)
);

CREATE TABLE Usershift (
  Userid varchar(20),
  Shiftid integer,
  BeginDate timestamp(0),
  EndDate timestamp(0)
);

CREATE TABLE UserTempshift (
  Userid varchar(20),
  Shiftid integer,
  ShiftDate timestamp(0)
);

CREATE TABLE UserLeave (
  Userid varchar(20),
  LeaveType integer,
  BeginTime timestamp(0),
  EndTime timestamp(0),
  Remark varchar(250)
);
