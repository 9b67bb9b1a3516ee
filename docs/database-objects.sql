-- The objects of the hospital's SQL Server that the ULMARO log-on component calls, and
-- nothing else: two tables it reads and four procedures it calls by position. The
-- component issues no insert, update or delete of its own. Columns and parameters it
-- does not name are the hospital's own; the types below marked "suggested" are not
-- fixed by the component, the others are. ulmaro-check lists what it cannot find.

-- Database Password, schema dbo ------------------------------------------------------

-- The employees. The component reads EmployeeID (the employee number typed), LastName,
-- FirstName, MiddleName and password: the password enciphered by the deployment's
-- cipher, 2 + 2n characters for n characters, so 32 hold passwords of 15 characters.
CREATE TABLE dbo.tbPasswordMain (
    EmployeeID varchar(10) NOT NULL PRIMARY KEY,
    LastName   varchar(50) NULL,                  -- suggested
    FirstName  varchar(50) NULL,                  -- suggested
    MiddleName varchar(50) NULL,                  -- suggested
    password   varchar(32) NULL
    -- ... the hospital's own columns (rights, department, position)
);
GO

-- The log-on check. Called twice at most: with the enciphered password, then with the
-- password as typed. No row: refused. Otherwise its first row, with the columns
-- EmployeeCode, Right_Code1, Right_Code2, DepartmentCode, Initial, ODept, Position,
-- EmployeeName.
CREATE PROCEDURE dbo.sp_Pass_CheckLogIn
    @EmployeeCode   varchar(10),                  -- suggested types: all three are text
    @Password       varchar(32),
    @DepartmentCode varchar(10)
AS
    -- the hospital's own
GO

-- The log-on record: completes without error; its rows are ignored.
CREATE PROCEDURE dbo.sp_Pass_SaveLogIn
    @EmployeeCode   varchar(10),                  -- suggested types: both are text
    @DepartmentCode varchar(10)
AS
    -- the hospital's own
GO

-- The password check: @intOkey = 1 when the enciphered password is the employee's.
CREATE PROCEDURE dbo.SP_Check_Password
    @UserID   varchar(10),
    @Password varchar(32),
    @intOkey  smallint OUTPUT
AS
    -- the hospital's own
GO

-- The password change: stores the enciphered new password; nothing is read back.
CREATE PROCEDURE dbo.SP_Change_Password
    @UserID      varchar(10),
    @NewPassword varchar(32)
AS
    -- the hospital's own
GO

-- Database Patient_Data, schema dbo (the deployment's [Database] HospitalInfoTable) ---

-- The hospital's name and address: Company and Address1 of the first row.
CREATE TABLE dbo.tbHospitalInfo (
    Company  varchar(100) NULL,                   -- suggested
    Address1 varchar(200) NULL                    -- suggested
);
GO

-- The SQL login the workstations share needs EXECUTE on the four procedures and SELECT
-- on the two tables, and nothing more.

-- Database Password, schema dbo: the fingerprint reader (package ulmaro-reader-fprint) --

-- The enrolled fingerprints, one row a finger, the template as libfprint serialised it;
-- only workstations with the reader read them, only ulmaro-enrol writes them. Revision
-- grows with every row written, so that a reader reads the table again only when it moved.
CREATE SEQUENCE dbo.tbFingerprint_Revision AS bigint START WITH 1;
GO
CREATE TABLE dbo.tbFingerprint (
    EmployeeID  varchar(10)    NOT NULL,
    Finger      smallint       NOT NULL CHECK (Finger BETWEEN 1 AND 10),
    Driver      varchar(40)    NOT NULL,          -- libfprint's driver, e.g. uru4000
    DeviceId    varchar(64)    NOT NULL,
    Template    varbinary(max) NOT NULL,
    EnrolledAt  datetime2      NOT NULL DEFAULT sysutcdatetime(),
    EnrolledBy  varchar(10)    NOT NULL,          -- the administrator
    WitnessedBy varchar(10)    NOT NULL,          -- the second person
    Revision    bigint         NOT NULL DEFAULT (NEXT VALUE FOR dbo.tbFingerprint_Revision),
    CONSTRAINT PK_tbFingerprint PRIMARY KEY (EmployeeID, Finger)
);
GO

-- The workstations' login reads the prints and nothing more; the enrolment stations'
-- login (their server panel's) also writes them, and as it signs the administrator and the
-- second person in, it needs what the workstations' login has as well:
--   GRANT SELECT ON dbo.tbFingerprint TO <workstation login>;
--   GRANT SELECT, INSERT, DELETE ON dbo.tbFingerprint TO <enrolment login>;
--   GRANT UPDATE ON OBJECT::dbo.tbFingerprint_Revision TO <enrolment login>;
