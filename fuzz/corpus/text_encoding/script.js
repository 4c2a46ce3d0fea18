s = "\u00e9";
 	indent &nbsp!;
