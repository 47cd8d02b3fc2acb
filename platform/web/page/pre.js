// Joins the program to the page (quelta-page.js).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  ENV['TIRVAN_DRIVE_C'] = '/share/tirvan';
});
// The data set is in place once the runtime is up, before main.
Module['onRuntimeInitialized'] = function () {
  var ini = '/share/tirvan/windows/Tirvan.ini';
  if (FS.analyzePath(ini).exists)
    FS.writeFile(ini, quelta.settings(FS.readFile(ini, { encoding: 'utf8' })));
};
Module['onExit'] = function (code) { quelta.end(code); };
Module['print'] = Module['print'] || function (text) { console.log(text); };
Module['printErr'] = Module['printErr'] || function (text) { console.warn(text); };
