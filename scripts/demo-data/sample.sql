CREATE TABLE planets (id int PRIMARY KEY, name nvarchar(20) NOT NULL, moons int, discovered date NULL, radius_km decimal(9,1));
INSERT INTO planets VALUES (1, N'Mercury', 0, NULL, 2439.7);
INSERT INTO planets VALUES (2, N'Venus', 0, NULL, 6051.8);
INSERT INTO planets VALUES (3, N'Earth', 1, NULL, 6371.0);
INSERT INTO planets VALUES (4, N'Mars', 2, NULL, 3389.5);
INSERT INTO planets VALUES (7, N'Uranus', 27, '1781-03-13', 25362.0);
INSERT INTO planets VALUES (8, N'Neptune', 14, '1846-09-23', 24622.0);
