-- The enrolled fingerprints in the password database (SQL Server), beside tbPasswordMain:
-- one row a finger, the template as libfprint serialised it. Revision grows with every row
-- written, so that a reader reads the table again only when it moved.
USE Password;
CREATE SEQUENCE dbo.tbFingerprint_Revision AS bigint START WITH 1;
CREATE TABLE dbo.tbFingerprint (
    EmployeeID  varchar(10)    NOT NULL,
    Finger      smallint       NOT NULL CHECK (Finger BETWEEN 1 AND 10),
    Driver      varchar(40)    NOT NULL,
    DeviceId    varchar(64)    NOT NULL,
    Template    varbinary(max) NOT NULL,
    EnrolledAt  datetime2      NOT NULL DEFAULT sysutcdatetime(),
    EnrolledBy  varchar(10)    NOT NULL,
    WitnessedBy varchar(10)    NOT NULL,
    Revision    bigint         NOT NULL DEFAULT (NEXT VALUE FOR dbo.tbFingerprint_Revision),
    CONSTRAINT PK_tbFingerprint PRIMARY KEY (EmployeeID, Finger)
);
-- Workstations read; only the enrolment stations' login writes.
GRANT SELECT ON dbo.tbFingerprint TO ulmaro_workstation;
GRANT SELECT, INSERT, DELETE ON dbo.tbFingerprint TO ulmaro_enrolment;
GRANT UPDATE ON OBJECT::dbo.tbFingerprint_Revision TO ulmaro_enrolment;
